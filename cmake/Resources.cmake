# The embedded images. The image generator (tools/imagegen) draws every PNG at build time into the build
# tree; W37Images compiles them into the module together with the registry through which the code
# refers to them (resources/ImageRegistry.h). No generated image is kept in the repository.

set(W37_ROOT "${CMAKE_CURRENT_LIST_DIR}/..")

# Every picture, by file name without ".png"; the generator refuses a list that differs from its own.
# Controls that look alike share a picture (resources/ImageRegistry.cpp maps the styles to them).
set(W37_IMAGE_NAMES
    # buttons
    btn02_bypass btn03_phaseflip btn04_os btn06_sc btn07_compare
    btn08_copy btn09_options btn12_store btn13_saveas btn14_prev
    btn15_next btn16_sizestore_b btn16_sizestore_d btn17_hiss btn20_feel
    btn21_soul_b btn21_soul_d btn22_lookahead_b btn22_lookahead_d btn23_step
    btn24_rawin btn25_sub btn26_compact_b btn26_compact_d btn27_theme
    # sliders and switches
    sl10_ostype sl14_limthr sl15_limrls sl34_clpknee sl31_hammer
    sl33_lmtmode sl32_metermode_b sl32_metermode_d
    # arc faders
    arc_left arc_left_alt arc_right arc_right_alt arc_knee
    arc_link arc_link_alt arc_dynamics arc_schpf
    # knobs
    knob_threshold knob_ratio knob_drive knob_bipolar knob_unipolar
    knob_trim
    # knob overlays
    ov_drive_off ov_knob_centre ov_knob_min ov_knob_max ov_trim_centre
    # input/output meter
    io_needle_in_b io_needle_in_d io_needle_out_b io_needle_out_d io_needle_gr_b
    io_needle_gr_d io_label_stereo_b io_label_stereo_d io_label_mono_b io_label_mono_d
    io_bar_in io_bar_out io_face_d
    # gain-reduction meters
    gr_limiter gr_comp
    # animation
    extra_anim
    # panel
    bg_full_b bg_full_d bg_compact_b bg_compact_d
    mono_overlay_b mono_overlay_d
    led_mode_b led_mode_d led_gain_b led_gain_d
    # logo
    logo)

# The pictures are lettered in DejaVu Sans, read from its files so that they do not depend on the fonts a
# machine prefers.
find_file(W37_FONT_REGULAR DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/TTF NO_DEFAULT_PATH)
find_file(W37_FONT_BOLD DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/TTF NO_DEFAULT_PATH)

if(NOT W37_FONT_REGULAR OR NOT W37_FONT_BOLD)
    message(FATAL_ERROR "The image generator needs DejaVu Sans (Debian package fonts-dejavu-core)")
endif()

# ------------------------------------------------------------------ the generator
# Built without sanitizers and with optimisation in every configuration: it is a build step, not code
# under test. The framework's graphics modules are a library of their own, which the registry's own test
# (tests/CMakeLists.txt) links as well.
set(W37_IMAGE_JUCE_DEFINITIONS ${W37_JUCE_DEFINITIONS} JUCE_STANDALONE_APPLICATION=1 JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)

add_library(w37_graphics_juce STATIC)
target_link_libraries(w37_graphics_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_graphics
    PUBLIC
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(w37_graphics_juce
    PUBLIC ${W37_IMAGE_JUCE_DEFINITIONS}
    INTERFACE $<TARGET_PROPERTY:w37_graphics_juce,COMPILE_DEFINITIONS>)
target_include_directories(w37_graphics_juce INTERFACE $<TARGET_PROPERTY:w37_graphics_juce,INCLUDE_DIRECTORIES>)

file(GLOB W37_IMAGEGEN_SOURCES CONFIGURE_DEPENDS "${W37_ROOT}/tools/imagegen/*.cpp")
add_executable(w37_imagegen ${W37_IMAGEGEN_SOURCES} "${W37_ROOT}/engine/Constants.cpp")
target_include_directories(w37_imagegen PRIVATE "${W37_ROOT}")
target_link_libraries(w37_imagegen PRIVATE w37_graphics_juce juce::juce_recommended_warning_flags)

foreach(target w37_graphics_juce w37_imagegen)
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${W37_WARNING_OPTIONS}" LINK_OPTIONS "")
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Release>>:-O2>)
endforeach()

# ------------------------------------------------------------------ drawing the images
set(W37_IMAGE_DIR "${CMAKE_CURRENT_BINARY_DIR}/resources/images")
set(W37_IMAGE_STAMP "${W37_IMAGE_DIR}/images.stamp")
set(W37_IMAGE_FILES)
set(W37_IMAGE_FILE_NAMES)

foreach(name IN LISTS W37_IMAGE_NAMES)
    list(APPEND W37_IMAGE_FILES "${W37_IMAGE_DIR}/${name}.png")
    list(APPEND W37_IMAGE_FILE_NAMES "${name}.png")
endforeach()

# juce_add_binary_data wants its files to exist when the project is configured; until the first build
# draws them, empty placeholders stand in.
file(MAKE_DIRECTORY "${W37_IMAGE_DIR}")

foreach(file IN LISTS W37_IMAGE_FILES)
    if(NOT EXISTS "${file}")
        file(WRITE "${file}" "")
    endif()
endforeach()

set(W37_IMAGEGEN_FONTS --fonts "${W37_FONT_REGULAR}" "${W37_FONT_BOLD}")

# The generator rewrites an image only when its bytes change, so only changed pictures are embedded again.
add_custom_command(OUTPUT "${W37_IMAGE_STAMP}"
    BYPRODUCTS ${W37_IMAGE_FILES}
    COMMAND w37_imagegen generate ${W37_IMAGEGEN_FONTS} --out "${W37_IMAGE_DIR}" --stamp "${W37_IMAGE_STAMP}"
            ${W37_IMAGE_FILE_NAMES}
    DEPENDS w37_imagegen
    COMMENT "Drawing the embedded images"
    VERBATIM)

# The one target that draws them; everything that reads them waits for it. The images are the rule's
# byproducts, and the Makefile generators do not order another target's rule after a rule whose
# byproducts it reads: without this, the embedded data could be built from the placeholders.
add_custom_target(W37DrawImages DEPENDS "${W37_IMAGE_STAMP}")

# ------------------------------------------------------------------ embedding them
juce_add_binary_data(W37Images
    HEADER_NAME W37ImageData.h
    NAMESPACE W37ImageData
    SOURCES ${W37_IMAGE_FILES})

# JUCE's rule only watches its list of files; it must also run again when a picture changes.
set(W37_IMAGE_DATA_DIR "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_W37Images/JuceLibraryCode")
add_custom_command(OUTPUT "${W37_IMAGE_DATA_DIR}/BinaryData1.cpp" APPEND
    DEPENDS ${W37_IMAGE_FILES})

add_dependencies(W37Images W37DrawImages)

target_sources(W37Images PRIVATE "${W37_ROOT}/resources/ImageRegistry.cpp")
target_include_directories(W37Images PRIVATE "${W37_IMAGE_DATA_DIR}" "${W37_ROOT}")
set_target_properties(W37Images PROPERTIES POSITION_INDEPENDENT_CODE ON)

# ------------------------------------------------------------------ review sheets
set(W37_CONTACT_SHEETS
    "${CMAKE_CURRENT_BINARY_DIR}/resources/contact-sheet-bright.png"
    "${CMAKE_CURRENT_BINARY_DIR}/resources/contact-sheet-dark.png")
add_custom_command(OUTPUT ${W37_CONTACT_SHEETS}
    COMMAND w37_imagegen contact-sheet ${W37_IMAGEGEN_FONTS} --dir "${W37_IMAGE_DIR}" --out ${W37_CONTACT_SHEETS}
    DEPENDS w37_imagegen "${W37_IMAGE_STAMP}"
    COMMENT "Composing the image contact sheets"
    VERBATIM)
if(W37_FUZZ)
    add_custom_target(W37ContactSheets DEPENDS ${W37_CONTACT_SHEETS})
else()
    add_custom_target(W37ContactSheets ALL DEPENDS ${W37_CONTACT_SHEETS})
endif()
add_dependencies(W37ContactSheets W37DrawImages)

# ------------------------------------------------------------------ the generator draws the same bytes every time
if(W37_BUILD_TESTS AND NOT W37_FUZZ)
    enable_testing()
    add_test(NAME ImageGenerator.TwoRunsGiveIdenticalBytes
             COMMAND w37_imagegen verify ${W37_IMAGEGEN_FONTS} --dir "${W37_IMAGE_DIR}")
endif()
