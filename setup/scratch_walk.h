// The clean-up of the scratch folder, written against a small file-system
// interface: the product runs it on the system's own (scratch_folder.cc), the
// tests on a fake tree with what the test machine cannot make (junctions,
// hard links, a folder that turns into a link while it is walked).
//
// Fs provides, all without following a link unless said:
//   Handle                         an owner of an open entry, testable as bool
//   DWORD ListedAttributes(path)   the entry as its folder lists it
//                                  (INVALID_FILE_ATTRIBUTES when it cannot)
//   bool List(path, each)          calls each(name, listed attributes) for
//                                  every entry of the folder but . and ..;
//                                  false when the listing failed, at once or
//                                  part-way
//   Handle Open(path, folder)      opens the entry itself, never what a link
//                                  points to; a folder is opened so that it
//                                  can be neither renamed nor removed while
//                                  the handle is held
//   bool Look(handle, EntryLook*)  attributes and hard-link count
//   bool ClearReadOnly(handle)     on the open entry itself
//   bool Remove(path, folder)      a file, an empty folder, or a link alone
//   bool ShellDelete(path)         everything below and the folder; this one
//                                  follows links, so it runs only on a tree
//                                  that the walk saw whole and without links
#ifndef ZORVAN_SETUP_SCRATCH_WALK_H_
#define ZORVAN_SETUP_SCRATCH_WALK_H_

#include <windows.h>
#include <wchar.h>

struct EntryLook {
  DWORD attributes;
  DWORD links;  // names of the file in its volume: more than one for a hard link
};

namespace scratch_walk {

// Opens the entry at path and reads what it is, from the listing and from the
// entry itself: the listing may be older than the entry, and the entry itself
// may not say that it is a link where the file system opens a link's target.
template <class Fs>
bool OpenAndLook(Fs& fs, const wchar_t* path, DWORD listed, typename Fs::Handle* entry,
                 EntryLook* look) {
  *entry = fs.Open(path, (listed & FILE_ATTRIBUTE_DIRECTORY) != 0);
  if (!*entry || !fs.Look(*entry, look)) return false;
  look->attributes |= listed;
  return true;
}

inline bool IsLink(const EntryLook& look) {
  return (look.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
inline bool IsFolder(const EntryLook& look) {
  return (look.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Walks the folder named by path (length units; room for MAX_PATH), which the
// caller holds open as `folder`, and removes every link below it as the link
// alone, never following one, and every further name of a hard-linked file;
// with `everything`, also every file and folder below it that can be removed.
// path is given back as it came. Returns true only when every entry below
// was looked at and no link or hard link is left: anything that could not be
// listed, opened or removed, and a path too long to reach, may hide one.
template <class Fs>
bool RemoveBelow(Fs& fs, const typename Fs::Handle& folder, wchar_t* path, size_t length,
                 bool everything) {
  bool seen_whole = true;
  const bool listed = fs.List(path, [&](const wchar_t* name, DWORD listed_attributes) {
    // Nothing is done through a folder that has turned into a link since it
    // was looked at: the listing and every path below it now lead elsewhere.
    // Held open, it cannot be swapped for a link; an empty one can still be
    // made a link in place.
    EntryLook now;
    const size_t entry_length = length + 1 + wcslen(name);
    if (!fs.Look(folder, &now) || IsLink(now) || entry_length >= MAX_PATH) {
      seen_whole = false;
      return;
    }
    path[length] = L'\\';
    wcscpy(path + length + 1, name);
    typename Fs::Handle entry;
    EntryLook look;
    if (!OpenAndLook(fs, path, listed_attributes, &entry, &look)) {
      seen_whole = false;
    } else {
      // A link is removed before anything else could follow it. A file with
      // further names elsewhere is only unnamed here: clearing its read-only
      // attribute would change it for every name, so such a file stays. A
      // folder is held open while its entries are walked, so that it stays
      // this folder, and is removed after them.
      const bool folder = IsFolder(look);
      const bool link = IsLink(look);
      const bool hard_linked = !folder && look.links > 1;
      bool remove = link || hard_linked || everything;
      if (folder && !link) {
        seen_whole = RemoveBelow(fs, entry, path, entry_length, everything) && seen_whole;
        remove = everything;
      }
      if (remove) {
        const bool writable = (look.attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
                              (!hard_linked && fs.ClearReadOnly(entry));
        entry = typename Fs::Handle();
        const bool removed = writable && fs.Remove(path, folder);
        if ((link || hard_linked) && !removed) seen_whole = false;
      }
    }
    path[length] = L'\0';
  });
  path[length] = L'\0';
  return listed && seen_whole;
}

// Whether the scratch folder at path is a folder and no link; then it stays
// open in *root, held as the walk holds the folders below.
template <class Fs>
bool OpenPlainFolder(Fs& fs, const wchar_t* path, typename Fs::Handle* root) {
  const DWORD listed = fs.ListedAttributes(path);
  EntryLook look;
  return listed != INVALID_FILE_ATTRIBUTES && OpenAndLook(fs, path, listed, root, &look) &&
         IsFolder(look) && !IsLink(look);
}

}  // namespace scratch_walk

// Deletes the folder (length units of path, less than MAX_PATH, no trailing
// backslash) and everything in it. First every link and hard link below it is
// removed as a name alone, so that nothing after it can follow one out of the
// folder; then the shell deletes the rest, but only when the walk saw the
// whole tree and left no link. When the shell cannot delete everything (a
// file held open by another program), or is not asked, the rest is removed
// one entry at a time, read-only entries included; whatever cannot be
// removed, and a hard-linked read-only file, stays. A folder that is itself
// a link is left alone: nothing is removed through it. Returns whether the
// folder was removed.
template <class Fs>
bool CleanScratchFolder(Fs& fs, const wchar_t* folder, size_t length) {
  wchar_t walk[MAX_PATH];
  wcscpy(walk, folder);
  // The first pass removes the links; the second, when the shell was not
  // asked or could not delete everything, removes the rest one by one. The
  // shell stops at the first entry it cannot delete, such as a file that
  // another program (a virus scanner) holds open without delete sharing, and
  // leaves every entry after it; so only what is held stays behind.
  for (int everything = 0; everything < 2; ++everything) {
    typename Fs::Handle root;
    if (!scratch_walk::OpenPlainFolder(fs, walk, &root)) break;
    const bool seen_whole = scratch_walk::RemoveBelow(fs, root, walk, length, everything);
    root = typename Fs::Handle();
    if (everything ? fs.Remove(walk, true) : seen_whole && fs.ShellDelete(walk)) return true;
  }
  return false;
}

#endif  // ZORVAN_SETUP_SCRATCH_WALK_H_
