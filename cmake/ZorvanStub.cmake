# zorvan_add_stub(NAME PAYLOAD_DIR dir REPORT_HOST host OUTPUT_DIR dir [DEPENDS targets...]
#                 [MAIN sources...] [LIBS libraries...] [UNALIGNED_RESOURCES]
#                 [IMAGE_BASE address])
#
# Makes one stub executable NAME.exe in OUTPUT_DIR from a payload folder and a
# report host name. Several stubs can be made in one build tree (tests build
# stubs around their own payloads). The records packed from the payload and the
# generated sources live in the build tree only, as does the link map
# (stubs/NAME/NAME.map), which scripts/size and the size test read.
# MAIN replaces the entry point setup/main.cc (the benchmark's floor and a test
# stub bring their own); LIBS are linked besides zorvan_setup. IMAGE_BASE links
# the stub at another preferred address than the linker's (a test compares a
# stub moved there by its own base relocations with one linked there).
#
# After linking, tools/compact_headers.py drops the linker's DOS program, so
# that the PE headers follow the DOS header and the headers of the i686 stub
# fit in one 512-byte block of the file instead of two. Then
# tools/align_resources.py moves the resource section, which holds the
# payload, to a page boundary in the file: Wine then maps the payload instead
# of reading it whole into memory before the program starts. It costs the
# padding in front of that section (0 to 3.5 KB). UNALIGNED_RESOURCES keeps
# the linker's layout and DOS program (for the benchmark's reference), and so
# does every stub when ZORVAN_PAGE_ALIGNED_RESOURCES is off. An aligned stub is
# linked with the linker's own script but for three changes
# (tools/stub_linker_script.py): the imports lie among the read-only
# constants, which saves a section's padding, without their lookup tables (the
# loader reads the names from the address table), and the base relocations
# lie in front of the resources, where they fill part of that padding instead
# of following the payload.
option(ZORVAN_PAGE_ALIGNED_RESOURCES
       "Put each stub's resource section (the payload) at a page boundary in the file" ON)

# The linker script of aligned stubs, written once per configuration of a build
# tree (and again when the tool changes, which configures anew); rewritten only
# when it changes, so that an unchanged script relinks nothing.
function(zorvan_stub_linker_script out)
  set(script ${CMAKE_BINARY_DIR}/generated/stub.x)
  get_property(written GLOBAL PROPERTY ZORVAN_STUB_LINKER_SCRIPT_WRITTEN)
  if(NOT written)
    set_property(GLOBAL PROPERTY ZORVAN_STUB_LINKER_SCRIPT_WRITTEN ON)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/tools/stub_linker_script.py)
    execute_process(
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/stub_linker_script.py
              ${CMAKE_LINKER} ${script}.new
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not write ${script}")
    endif()
    file(COPY_FILE ${script}.new ${script} ONLY_IF_DIFFERENT)
    file(REMOVE ${script}.new)
  endif()
  set(${out} ${script} PARENT_SCOPE)
endfunction()

function(zorvan_add_stub name)
  cmake_parse_arguments(S "UNALIGNED_RESOURCES" "PAYLOAD_DIR;REPORT_HOST;OUTPUT_DIR;IMAGE_BASE"
                        "DEPENDS;MAIN;LIBS" ${ARGN})
  if(NOT S_MAIN)
    set(S_MAIN ${PROJECT_SOURCE_DIR}/setup/main.cc)
  endif()
  if(NOT S_PAYLOAD_DIR OR NOT S_REPORT_HOST OR NOT S_OUTPUT_DIR)
    message(FATAL_ERROR "zorvan_add_stub(${name}): PAYLOAD_DIR, REPORT_HOST and OUTPUT_DIR are required")
  endif()
  set(gen ${CMAKE_BINARY_DIR}/stubs/${name})

  # The report host, compiled into this stub alone.
  file(CONFIGURE OUTPUT ${gen}/report_host.cc CONTENT
"// Generated for the stub ${name}.
#include \"report/report_host.h\"
extern const wchar_t kReportHost[] = L\"${S_REPORT_HOST}\";
")

  # Packing runs on every build; the packer rewrites its outputs only when the
  # records change, so an unchanged payload does not relink the stub.
  add_custom_target(${name}_payload
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/pack_payload.py
            --payload ${S_PAYLOAD_DIR} --out ${gen}
            --require "${ZORVAN_SETUP_RECORD}" --require "${ZORVAN_UPDATER_RECORD}"
    BYPRODUCTS ${gen}/payload.rc ${gen}/payload.stamp
    COMMENT "Packing payload records for ${name}"
    VERBATIM)
  if(S_DEPENDS)
    add_dependencies(${name}_payload ${S_DEPENDS})
  endif()
  set_source_files_properties(${gen}/payload.rc PROPERTIES
    GENERATED TRUE OBJECT_DEPENDS ${gen}/payload.stamp)

  # The resource compiler's includes are not scanned for dependencies.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/resources/stub.rc PROPERTIES OBJECT_DEPENDS
    "${PROJECT_SOURCE_DIR}/resources/strings.rc;${PROJECT_SOURCE_DIR}/resources/resource_ids.h;${PROJECT_SOURCE_DIR}/resources/zorvan.ico;${CMAKE_BINARY_DIR}/generated/stub.manifest")
  add_executable(${name} WIN32
    ${S_MAIN}
    ${gen}/report_host.cc
    ${PROJECT_SOURCE_DIR}/resources/stub.rc
    ${gen}/payload.rc)
  add_dependencies(${name} ${name}_payload)
  zorvan_shipped_executable(${name})
  # The two object libraries put their static objects into the stub itself:
  # the process-wide report-id store (made before the entry point, saved at
  # exit) and the WinHTTP client's registration under kind 0, which the
  # failure ping's requests go through.
  target_link_libraries(${name} PRIVATE zorvan_setup zorvan_report_ids
                        zorvan_net_winhttp_registration ${S_LIBS})
  target_link_options(${name} PRIVATE -Wl,-Map=${gen}/${name}.map)
  if(S_IMAGE_BASE)
    target_link_options(${name} PRIVATE -Wl,--image-base,${S_IMAGE_BASE})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${S_OUTPUT_DIR})
  if(ZORVAN_PAGE_ALIGNED_RESOURCES AND NOT S_UNALIGNED_RESOURCES)
    zorvan_stub_linker_script(script)
    target_link_options(${name} PRIVATE -Wl,-T,${script})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/compact_headers.py
              $<TARGET_FILE:${name}>
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/align_resources.py
              $<TARGET_FILE:${name}>
      VERBATIM)
  endif()
endfunction()
