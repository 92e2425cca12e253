# Built-in spreadsheet templates: readable text sources under resources/templates/<TYPE>/
# (*.xlst) compiled into .xls files at build time by vodra_tplc, which needs nothing of the
# program but the workbook layer.  Sets VODRA_GENERATED_TEMPLATES to the files produced under
# ${VODRA_GENERATED_DIR}; the top CMakeLists compiles them in as ":/templates/<TYPE>/<Name>.xls".

add_executable(vodra_tplc
  ${PROJECT_SOURCE_DIR}/tools/tplc/tplc.cpp
  ${PROJECT_SOURCE_DIR}/tools/tplc/TemplateCompiler.cpp)
target_include_directories(vodra_tplc PRIVATE ${VODRA_LEVEL_INCLUDES}/xls)
target_link_libraries(vodra_tplc PRIVATE vodra_xls)
# Beside vodractl, where tests look for it.
set_target_properties(vodra_tplc PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
if(VODRA_FUZZ)
  # The fuzz build instruments every object for coverage; the tool then needs the coverage
  # runtime, without libFuzzer's main.
  target_link_options(vodra_tplc PRIVATE -fsanitize=fuzzer-no-link)
endif()

file(GLOB_RECURSE VODRA_TEMPLATE_SOURCES CONFIGURE_DEPENDS
  RELATIVE ${PROJECT_SOURCE_DIR}/resources ${PROJECT_SOURCE_DIR}/resources/templates/*.xlst)
foreach(rel IN LISTS VODRA_TEMPLATE_SOURCES)
  string(REGEX REPLACE "\\.xlst$" ".xls" out_rel ${rel})
  set(out ${VODRA_GENERATED_DIR}/${out_rel})
  get_filename_component(out_dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:vodra_tplc> ${PROJECT_SOURCE_DIR}/resources/${rel} ${out}
    DEPENDS vodra_tplc ${PROJECT_SOURCE_DIR}/resources/${rel}
    COMMENT "Compiling template ${rel}"
    VERBATIM)
  list(APPEND VODRA_GENERATED_TEMPLATES ${out})
endforeach()
