# The o200k_base table compiled into vantrel_core. At build time: `npm ci` fetches the pinned
# packages of scripts/tokenizer (the encoding's data and the Unicode 16.0 classes), a node script
# writes the classes, and make_table turns both into one binary blob that rank_table.cpp embeds
# with the assembler's .incbin. Nothing is downloaded or parsed at run time.
find_program(VANTREL_NODE node REQUIRED)
find_program(VANTREL_NPM npm REQUIRED)

set(VANTREL_TOKENIZER_SCRIPTS ${PROJECT_SOURCE_DIR}/scripts/tokenizer)
set(VANTREL_TOKENIZER_NPM ${CMAKE_BINARY_DIR}/tokenizer_npm)
set(VANTREL_TOKENIZER_NODE_MODULES ${VANTREL_TOKENIZER_NPM}/node_modules)
set(VANTREL_O200K_BLOB ${CMAKE_BINARY_DIR}/tokenizer/o200k_base.bin)

# Each build tree gets its own node_modules, so builds of several presets never race.
add_custom_command(
  OUTPUT ${VANTREL_TOKENIZER_NODE_MODULES}/.package-lock.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTREL_TOKENIZER_NPM}
  COMMAND ${CMAKE_COMMAND} -E copy ${VANTREL_TOKENIZER_SCRIPTS}/package.json
          ${VANTREL_TOKENIZER_SCRIPTS}/package-lock.json ${VANTREL_TOKENIZER_NPM}
  COMMAND ${VANTREL_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${VANTREL_TOKENIZER_NPM}
  DEPENDS ${VANTREL_TOKENIZER_SCRIPTS}/package.json ${VANTREL_TOKENIZER_SCRIPTS}/package-lock.json
  COMMENT "Fetching the tokenizer's npm packages (npm ci)"
  VERBATIM)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/tokenizer/unicode_classes.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tokenizer
  COMMAND ${VANTREL_NODE} ${VANTREL_TOKENIZER_SCRIPTS}/unicode_classes.mjs
          ${VANTREL_TOKENIZER_NODE_MODULES} ${CMAKE_BINARY_DIR}/tokenizer/unicode_classes.txt
  DEPENDS ${VANTREL_TOKENIZER_SCRIPTS}/unicode_classes.mjs
          ${VANTREL_TOKENIZER_NODE_MODULES}/.package-lock.json
  COMMENT "Writing the Unicode 16.0 classes of the pre-tokeniser"
  VERBATIM)

add_executable(vantrel_make_tokenizer_table ${VANTREL_TOKENIZER_SCRIPTS}/make_table.cpp)
target_include_directories(vantrel_make_tokenizer_table PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(vantrel_make_tokenizer_table PRIVATE nlohmann_json::nlohmann_json)
set_target_properties(vantrel_make_tokenizer_table PROPERTIES RUNTIME_OUTPUT_DIRECTORY
  ${CMAKE_BINARY_DIR}/tokenizer)

add_custom_command(
  OUTPUT ${VANTREL_O200K_BLOB}
  COMMAND vantrel_make_tokenizer_table
          ${VANTREL_TOKENIZER_NODE_MODULES}/tiktoken/encoders/o200k_base.json
          ${VANTREL_TOKENIZER_NODE_MODULES}/tiktoken/model_to_encoding.json
          ${CMAKE_BINARY_DIR}/tokenizer/unicode_classes.txt ${VANTREL_O200K_BLOB}
  DEPENDS vantrel_make_tokenizer_table ${CMAKE_BINARY_DIR}/tokenizer/unicode_classes.txt
          ${VANTREL_TOKENIZER_NODE_MODULES}/.package-lock.json
  COMMENT "Generating the o200k_base table"
  VERBATIM)
add_custom_target(vantrel_tokenizer_table DEPENDS ${VANTREL_O200K_BLOB})

add_dependencies(vantrel_core vantrel_tokenizer_table)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/platform/tokenizer/rank_table.cpp
  PROPERTIES OBJECT_DEPENDS ${VANTREL_O200K_BLOB}
             COMPILE_DEFINITIONS "VANTREL_O200K_BLOB=\"${VANTREL_O200K_BLOB}\"")

# A small command-line counter that the differential test and the speed comparison drive.
add_executable(vantrel_tokcount ${CMAKE_CURRENT_SOURCE_DIR}/tools/tokcount.cpp)
target_link_libraries(vantrel_tokcount PRIVATE vantrel_core)

# Every count of the corpus (the repository's sources and a generated multilingual text) must
# equal the reference encoder's.
add_test(NAME tokenizer_differential
  COMMAND ${VANTREL_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/platform/tokenizer/differential.mjs
          --cli $<TARGET_FILE:vantrel_tokcount> --node-modules ${VANTREL_TOKENIZER_NODE_MODULES}
          --repo ${PROJECT_SOURCE_DIR})
set_tests_properties(tokenizer_differential PROPERTIES TIMEOUT 600)
