// The clean-up's decisions on a fake tree that holds what the test machine
// cannot make: junctions, hard links to files outside the folder, links that
// cannot be removed, folders that turn into links while they are walked, and
// entries that cannot be listed or opened. The fake records every path it
// had to resolve through a link, and its shell's delete follows links as the
// real one does, so that a wrong decision shows as damage outside.
#include "setup/scratch_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const std::wstring kRoot = L"C:\\T\\zup1";
const std::wstring kOutside = L"C:\\outside";

// Shared by the nodes that name one file, so that a hard link is two nodes with one FileData.
// Clearing the read-only attribute through either name then shows under both.
struct FileData {
  DWORD attributes = 0;  // FILE_ATTRIBUTE_READONLY or 0
  DWORD names = 1;
};

// An entry of the fake tree. It is a link exactly when target is not empty. Its own FileData is
// made with it, with one name, and only HardLink replaces that.
struct Node {
  bool folder = false;
  std::wstring target;  // a link (symbolic link or junction) to this path
  std::shared_ptr<FileData> data = std::make_shared<FileData>();
  bool cannot_list = false;
  bool lists_part_way = false;
  bool cannot_open = false;
  bool cannot_remove = false;
  // Turns into a link to this path when it is first listed: swapped for one
  // (refused while the folder is held), or made one in place (an empty
  // folder; holding it does not stop that).
  std::wstring becomes_link_to;
  bool in_place = false;
};

// A path without a backslash is its own parent, since substr then takes all of it. List and
// ShellRemove therefore also check that a child is not the folder itself.
std::wstring Parent(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

class FakeTree {
 public:
  // Counts in held_ how many live handles a path has. Moving passes the count on without changing
  // it, and Release gives it back once, because it clears tree_. A handle must not outlive its
  // tree.
  class Handle {
   public:
    Handle() = default;
    Handle(FakeTree* tree, std::wstring path) : tree_(tree), path_(std::move(path)) {
      ++tree_->held_[path_];
    }
    Handle(Handle&& other) noexcept : tree_(other.tree_), path_(std::move(other.path_)) {
      other.tree_ = nullptr;
    }
    Handle& operator=(Handle&& other) noexcept {
      Release();
      tree_ = other.tree_;
      path_ = std::move(other.path_);
      other.tree_ = nullptr;
      return *this;
    }
    ~Handle() { Release(); }
    explicit operator bool() const { return tree_ != nullptr; }
    const std::wstring& path() const { return path_; }

   private:
    void Release() {
      if (tree_) --tree_->held_[path_];
      tree_ = nullptr;
    }
    FakeTree* tree_ = nullptr;
    std::wstring path_;
  };

  // Keyed by full path, with no child lists: a folder's entries are the nodes whose Parent is that
  // folder. Listings follow the map's order, so a case can rely on which entry comes first.
  // References to nodes stay valid while others are added.
  std::map<std::wstring, Node> nodes;
  std::vector<std::wstring> followed;  // paths resolved through a link
  bool shell_asked = false;

  Node& Add(const std::wstring& path, bool folder) {
    Node& node = nodes[path];
    node.folder = folder;
    return node;
  }
  Node& Folder(const std::wstring& path) { return Add(path, true); }
  Node& File(const std::wstring& path) { return Add(path, false); }
  // A link takes the folder flag of its target, so the target has to be added first; a link to a
  // path with no node counts as a folder link.
  Node& Link(const std::wstring& path, const std::wstring& target) {
    Node& node = Add(path, nodes.count(target) ? nodes[target].folder : true);
    node.target = target;
    return node;
  }

  // Fs, as the walk asks it.
  DWORD ListedAttributes(const wchar_t* path) {
    const Node* node = Find(ResolveParents(path));
    return node ? Attributes(*node) : INVALID_FILE_ATTRIBUTES;
  }

  template <class Each>
  bool List(const wchar_t* path, Each&& each) {
    const std::wstring at = ResolveParents(path);
    Node* node = Find(at);
    if (!node || node->cannot_list) return false;
    // The change comes after the walk has opened and looked at the folder, but before the first
    // entry is reported. A swap needs a count of zero in held_, so the walk's open handle prevents
    // it. A change in place goes ahead, and only the walk's second look, inside the callback, can
    // notice it.
    if (!node->becomes_link_to.empty() && (node->in_place || held_[at] == 0)) {
      node->target = node->becomes_link_to;
      node->becomes_link_to.clear();
    }
    std::wstring listed = at;
    if (!node->target.empty()) {
      followed.push_back(at);
      listed = node->target;
    }
    // Copied before the first callback, because the walk removes nodes from inside it, which would
    // break an iteration over the map. The attributes are those at the time of listing, so they
    // may be older than the entry.
    std::vector<std::pair<std::wstring, DWORD>> entries;
    for (const auto& [child, child_node] : nodes) {
      if (Parent(child) == listed && child != listed) {
        entries.emplace_back(child.substr(listed.size() + 1), Attributes(child_node));
      }
    }
    for (const auto& [name, attributes] : entries) {
      each(name.c_str(), attributes);
      // Reads the folder's node after the callback, which relies on the walk removing a folder
      // only once its listing is over.
      if (node->lists_part_way) return false;
    }
    return true;
  }

  // Only the folders above the entry are resolved, so a link as the last part yields a handle to
  // the link itself.
  Handle Open(const wchar_t* path, bool) {
    const std::wstring at = ResolveParents(path);
    const Node* node = Find(at);
    if (!node || node->cannot_open) return Handle();
    return Handle(this, at);
  }

  bool Look(const Handle& entry, EntryLook* look) {
    const Node* node = Find(entry.path());
    if (!node) return false;
    look->attributes = Attributes(*node);
    look->links = node->data->names;
    return true;
  }

  bool ClearReadOnly(const Handle& entry) {
    Node* node = Find(entry.path());
    if (!node) return false;
    node->data->attributes &= ~FILE_ATTRIBUTE_READONLY;
    return true;
  }

  bool Remove(const wchar_t* path, bool) {
    const std::wstring at = ResolveParents(path);
    Node* node = Find(at);
    // A held entry cannot be removed, not even by its holder: the walk has to give up its own
    // handle first, or each removal here would fail.
    if (!node || node->cannot_remove || held_[at] > 0 ||
        (node->data->attributes & FILE_ATTRIBUTE_READONLY)) {
      return false;
    }
    // Only a real folder must be empty. A link goes as a name, whatever its target contains.
    if (node->target.empty() && node->folder) {
      for (const auto& entry : nodes) {
        if (Parent(entry.first) == at) return false;  // not empty
      }
    }
    --node->data->names;
    nodes.erase(at);
    return true;
  }

  // The shell's delete: everything below, through links too, read-only
  // entries cleared, whatever cannot be removed left with its folders.
  bool ShellDelete(const wchar_t* path) {
    shell_asked = true;
    return ShellRemove(path);
  }

  // Every node below prefix with its attributes, hard-link data included.
  std::map<std::wstring, DWORD> Snapshot(const std::wstring& prefix) const {
    std::map<std::wstring, DWORD> found;
    for (const auto& [path, node] : nodes) {
      // Comparing with the backslash included keeps out neighbours: for C:\T\zup1, the path
      // C:\T\zup1\a counts and C:\T\zup10 does not.
      if (path == prefix || path.compare(0, prefix.size() + 1, prefix + L"\\") == 0) {
        found[path] = Attributes(node);
      }
    }
    return found;
  }

  std::set<std::wstring> Below(const std::wstring& prefix) const {
    std::set<std::wstring> found;
    for (const auto& [path, attributes] : Snapshot(prefix)) found.insert(path);
    return found;
  }

 private:
  static DWORD Attributes(const Node& node) {
    return node.data->attributes | (node.folder ? FILE_ATTRIBUTE_DIRECTORY : 0) |
           (node.target.empty() ? 0 : FILE_ATTRIBUTE_REPARSE_POINT);
  }

  Node* Find(const std::wstring& path) {
    const auto found = nodes.find(path);
    return found == nodes.end() ? nullptr : &found->second;
  }

  // The path with every link among its folders replaced by its target, as
  // the system resolves it; each one is written down.
  std::wstring ResolveParents(const std::wstring& path) {
    const size_t last = path.rfind(L'\\');
    // Ends the recursion at the drive: in C:\T the last backslash is at index 2, so the path comes
    // back as it is. The last part of a longer path is never replaced, only the folders before it.
    if (last == std::wstring::npos || last <= 2) return path;
    std::wstring parent = ResolveParents(path.substr(0, last));
    const Node* node = Find(parent);
    if (node && !node->target.empty()) {
      followed.push_back(parent);
      parent = node->target;
    }
    return parent + path.substr(last);
  }

  bool ShellRemove(const std::wstring& path) {
    Node* node = Find(path);
    if (!node) return true;
    bool all = true;
    // For a link, the children are those of its target. A link to the outside dir that the walk
    // had missed would thus cost data.txt, and the outside snapshot would differ. Nothing is added
    // to followed here; the damage itself is the evidence.
    const std::wstring inside = node->target.empty() ? path : node->target;
    if (node->folder) {
      std::vector<std::wstring> children;
      for (const auto& entry : nodes) {
        if (Parent(entry.first) == inside && entry.first != inside) children.push_back(entry.first);
      }
      // The call stands before && so that the remaining children are still tried after one has
      // failed.
      for (const std::wstring& child : children) all = ShellRemove(child) && all;
    }
    node = Find(path);
    // The scratch folder's own handle counts too, so the clean-up has to release it before it asks
    // the shell.
    if (!all || node->cannot_remove || held_[path] > 0) return false;
    node->data->attributes &= ~FILE_ATTRIBUTE_READONLY;  // for every name of the file
    --node->data->names;
    nodes.erase(path);
    return true;
  }

  std::map<std::wstring, int> held_;
};

// An empty left also means that the clean-up must report success. followed lists the expected
// resolutions through links, in order and with repeats; by default there are none.
struct WalkCase {
  const char* what;
  std::function<void(FakeTree&)> make;  // below kRoot, and outside
  bool shell_asked;
  std::set<std::wstring> left;  // below kRoot, kRoot included, after the clean-up
  std::vector<std::wstring> followed = {};
};

void OutsideTree(FakeTree& t) {
  t.Folder(kOutside);
  t.Folder(kOutside + L"\\dir");
  t.File(kOutside + L"\\dir\\data.txt");
  t.Folder(kOutside + L"\\empty");
  t.File(kOutside + L"\\file.dll").data->attributes = FILE_ATTRIBUTE_READONLY;
}

// The payload's shape: a version folder with an HTML folder inside.
void PayloadTree(FakeTree& t) {
  t.Folder(kRoot);
  t.File(kRoot + L"\\ZorvanUpdater.exe");
  t.Folder(kRoot + L"\\2.4");
  t.File(kRoot + L"\\2.4\\ZorvanUpdaterSetup.exe");
  t.Folder(kRoot + L"\\2.4\\HTML");
  t.File(kRoot + L"\\2.4\\HTML\\index.html");
}

// A file of the payload that is a further name of the outside file.
void HardLink(FakeTree& t, const wchar_t* name) {
  // Needs OutsideTree to have run: the new node drops its own data for that of file.dll, whose
  // count goes from 1 to 2. The walk then sees more than one name and treats the entry as
  // hard-linked.
  Node& node = t.File(kRoot + L"\\2.4\\" + name);
  node.data = t.nodes[kOutside + L"\\file.dll"].data;
  ++node.data->names;
}

const std::wstring kHtml = kRoot + L"\\2.4\\HTML";

TEST(CleanScratchFolder, NeverActsThroughALinkAndAsksTheShellOnlyForATreeSeenWhole) {
  // With 9 characters in kRoot this is 260 - 9 - 4 = 247 long. The folder's path has 9 + 1 + 247 =
  // 257 characters and can be reached; adding \link makes 262, which is past the limit.
  const std::wstring too_long(MAX_PATH - kRoot.size() - 4, L'n');
  const WalkCase cases[] = {
      {"a plain tree with read-only entries: the shell deletes it",
       [](FakeTree& t) {
         t.nodes[kRoot + L"\\2.4\\HTML"].data->attributes = FILE_ATTRIBUTE_READONLY;
         t.nodes[kHtml + L"\\index.html"].data->attributes = FILE_ATTRIBUTE_READONLY;
       },
       true, {}},
      {"a symbolic link to an outside folder is removed as the link",
       [](FakeTree& t) { t.Link(kHtml + L"\\a-link", kOutside + L"\\dir"); }, true, {}},
      {"a junction to an empty outside folder is removed as the link",
       [](FakeTree& t) { t.Link(kHtml + L"\\junction", kOutside + L"\\empty"); }, true, {}},
      {"a symbolic link to an outside file is removed as the link",
       [](FakeTree& t) { t.Link(kHtml + L"\\file-link", kOutside + L"\\dir\\data.txt"); }, true,
       {}},
      {"a read-only link: cleared on the link itself, then removed",
       [](FakeTree& t) {
         // The attribute belongs to the link's own data, so clearing it leaves file.dll read-only,
         // as the outside snapshot demands.
         t.Link(kHtml + L"\\ro-link", kOutside + L"\\file.dll").data->attributes =
             FILE_ATTRIBUTE_READONLY;
       },
       true, {}},
      {"a hard link to an outside file: only its name here is removed",
       [](FakeTree& t) {
         t.nodes[kOutside + L"\\file.dll"].data->attributes = 0;
         HardLink(t, L"shared.dll");
       },
       true, {}},
      {"a read-only hard link stays, unchanged, and the shell is not asked",
       [](FakeTree& t) { HardLink(t, L"shared.dll"); }, false,
       {kRoot, kRoot + L"\\2.4", kRoot + L"\\2.4\\shared.dll"}},
      {"a link that cannot be removed: the shell is not asked",
       [](FakeTree& t) {
         t.Link(kHtml + L"\\stuck", kOutside + L"\\dir").cannot_remove = true;
       },
       false, {kRoot, kRoot + L"\\2.4", kHtml, kHtml + L"\\stuck"}},
      {"a folder that cannot be listed may hide a link: the shell is not asked",
       [](FakeTree& t) {
         t.nodes[kHtml].cannot_list = true;
         t.Link(kHtml + L"\\hidden-link", kOutside + L"\\dir");
       },
       false, {kRoot, kRoot + L"\\2.4", kHtml, kHtml + L"\\index.html", kHtml + L"\\hidden-link"}},
      {"a listing that fails part-way: the shell is not asked",
       [](FakeTree& t) {
         // HTML sorts first, so it is the one entry reported before the listing fails. The second
         // pass empties and removes it, while the setup program and z-link are never reported and
         // stay.
         t.nodes[kRoot + L"\\2.4"].lists_part_way = true;
         t.Link(kRoot + L"\\2.4\\z-link", kOutside + L"\\dir");
       },
       false, {kRoot, kRoot + L"\\2.4", kRoot + L"\\2.4\\ZorvanUpdaterSetup.exe",
               kRoot + L"\\2.4\\z-link"}},
      {"an entry that cannot be opened: the shell is not asked",
       [](FakeTree& t) { t.nodes[kHtml + L"\\index.html"].cannot_open = true; }, false,
       {kRoot, kRoot + L"\\2.4", kHtml, kHtml + L"\\index.html"}},
      {"an entry whose path is too long to reach: the shell is not asked",
       [too_long](FakeTree& t) {
         t.Folder(kRoot + L"\\" + too_long);
         t.Link(kRoot + L"\\" + too_long + L"\\link", kOutside + L"\\dir");
       },
       false,
       {kRoot, kRoot + L"\\" + too_long, kRoot + L"\\" + too_long + L"\\link"}},
      {"the scratch folder itself a link: nothing is removed through it",
       [](FakeTree& t) {
         // Below returns a separate set, so nodes can be erased during the loop.
         for (const std::wstring& path : t.Below(kRoot)) t.nodes.erase(path);
         t.Link(kRoot, kOutside + L"\\dir");
       },
       false, {kRoot}},
      {"a folder swapped for a junction while walked: refused, the folder is held",
       [](FakeTree& t) { t.nodes[kHtml].becomes_link_to = kOutside + L"\\dir"; }, true, {}},
      {"an empty folder made a junction in place after the look: nothing is done through it",
       [](FakeTree& t) {
         // The first pass lists the outside dir once, which accounts for the single followed path,
         // and does nothing with data.txt. The second pass finds the entry listed as a link and
         // removes it as one, so the scratch folder still goes without the shell.
         Node& empty = t.Folder(kRoot + L"\\2.4\\empty");
         empty.becomes_link_to = kOutside + L"\\dir";
         empty.in_place = true;
       },
       false, {}, {kRoot + L"\\2.4\\empty"}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTree tree;
    // The outside tree comes first because links and hard links read their targets when they are
    // made.
    OutsideTree(tree);
    PayloadTree(tree);
    c.make(tree);
    // Taken after the case is set up, so that a case may change outside attributes itself; from
    // here on any difference is the clean-up's doing.
    const auto outside = tree.Snapshot(kOutside);

    const bool gone = CleanScratchFolder(tree, kRoot.c_str(), kRoot.size());
    EXPECT_EQ(c.shell_asked, tree.shell_asked);
    EXPECT_EQ(c.left, tree.Below(kRoot));
    EXPECT_EQ(c.left.empty(), gone);
    EXPECT_EQ(outside, tree.Snapshot(kOutside)) << "something outside the folder changed";
    EXPECT_EQ(c.followed, tree.followed) << "a path was resolved through a link";
  }
}

}  // namespace
