# Shift-register module on the bench: the frame decoder and the module's
# sources in one program; ctest runs each of its tests in a process of its
# own. Included from tests/host/CMakeLists.txt.
panel_bench_test(shift595_test
  SOURCES
    shift595_frame_decoder_test.cpp
    shift595_node_test.cpp
    shift595_load_test.cpp
    shift595_concurrency_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/common/hc595_frame.cpp
  MODULE_SOURCES
    shift595/shift595_main.c
    shift595/shift595_node.c
    shift595/hc595_wire.c
    shift595/lcd_panel.c
    shift595/shift595_node_registration.c
  MODNAME drv_ms_cus_tch74hc595
  LOADER)

# padwave (tools/): pad call text to VCD or WaveJSON, and its test, which
# runs the built tool.
add_executable(padwave ${PROJECT_SOURCE_DIR}/tools/padwave.cpp
  ${PROJECT_SOURCE_DIR}/tests/common/hc595_frame.cpp)
target_link_libraries(padwave PRIVATE panel_pad_call)
panel_bench_test(padwave_test SOURCES shift595_padwave_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/common/hc595_frame.cpp)
target_compile_definitions(padwave_test PRIVATE PADWAVE="$<TARGET_FILE:padwave>")
add_dependencies(padwave_test padwave)
