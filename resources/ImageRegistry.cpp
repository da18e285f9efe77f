/*
 * Maps a request for a picture to image data embedded in the program, using one constant table as
 * the only source. Each row is keyed by group, item number and variant. The public getters
 * translate their arguments into such a key and pass it to find, which scans the table and falls
 * back from the exact variant to a shared one, and from an alternate set to the normal one. A key
 * with no row gives a default ImageData, not an error, so callers have to allow for a missing
 * picture. The table is built on the first lookup and only read afterwards.
 */
#include "resources/ImageRegistry.h"

#include "W37ImageData.h"

#include <algorithm>

namespace ImageRegistry
{
    namespace
    {
        // Pairs a data pointer with its byte count to keep the table rows short. The size has to
        // travel with the pointer because PNG data contains zero bytes, so its length cannot be
        // found by looking for a terminator. Nothing checks that the two belong together: a row
        // must name the same symbol twice, once plain and once with the "Size" suffix.
        ImageData image (const char* data, int size) { return { data, size }; }

        // Resolves a key in up to four scans of the table: the wanted variant, then shared, and
        // for an alternate request the same two again with the normal variant. The recursive call
        // passes false for alternate, so it goes at most one level deep and then ends in the empty
        // result. For example, slider 27 has no alternate rows: a bright alternate request misses
        // brightAlternate and shared, recurses, and returns the bright "arc_left". Slider 37 has
        // no rows at all, so it ends with ImageData {}.
        ImageData find (Group group, int item, bool bright, bool alternate = false)
        {
            // Binding by reference avoids copying the whole vector on each lookup. The iterators
            // below stay valid because the table is static and is not modified after it has been
            // built.
            const auto& all = entries();
            // The two flags select one of four variants. With bright false and alternate true this
            // gives darkAlternate; with bright true and alternate false it gives bright. Shared is
            // never chosen here, since it is only the fallback in the loop below.
            const auto wanted = alternate ? (bright ? Variant::brightAlternate : Variant::darkAlternate)
                                          : (bright ? Variant::bright : Variant::dark);

            // The order is the priority: a row made for the exact variant beats a shared one.
            // Shared is also tried before the recursion leaves the alternate set. So if an item
            // had a shared row next to bright and dark rows but no alternate ones, an alternate
            // request would return the shared picture and not the bright or dark one. The table
            // avoids this by giving each item either a shared row or variant rows, not both. Keep
            // to that when adding rows.
            for (auto variant : { wanted, Variant::shared })
            {
                // All three fields must agree, because item numbers repeat across groups: 20 is
                // "btn20_feel" as a button, "knob_drive" as a slider and "ov_drive_off" as a
                // slider overlay. The scan stops at the first match, so a second row with the same
                // group, item and variant would never be returned. Otherwise the order of rows has
                // no effect on lookups. The row's name takes no part in the comparison.
                const auto it = std::find_if (all.begin(), all.end(), [&] (const Entry& e)
                                              { return e.group == group && e.item == item && e.variant == variant; });

                // Returning here ends the search, so the shared pass runs only when the wanted
                // variant is missing. Button 16 in bright stops in the first pass at
                // "btn16_sizestore_b"; button 2 has only a shared row and is found in the second.
                if (it != all.end())
                    return it->image;
            }

            // a style without an alternate set shows its normal one
            return alternate ? find (group, item, bright, false) : ImageData {};
        }
    }

    // Most styles have one shared row, for which the bright flag makes no difference; 16, 21, 22
    // and 26 have separate bright and dark pictures. The style numbers have gaps, and a number in
    // a gap, such as 5 or 10, returns the empty result.
    ImageData buttonStrip (int style, bool bright)                        { return find (Group::button, style, bright); }
    // The only getter that can ask for the alternate set. Styles 16, 17 and 24 have alternate
    // rows, the same picture for bright and dark: style 24 with alternateSet true gives
    // "arc_link_alt" in either case. The other styles ignore the flag in effect. Style 18 falls
    // back to "knob_threshold" through the recursion, while style 10 already finds its shared row
    // in the first call.
    ImageData sliderStrip (int style, bool bright, bool alternateSet)    { return find (Group::slider, style, bright, alternateSet); }
    // Overlay rows are all shared, so the false passed for bright only costs one scan for a dark
    // row that does not exist. An overlay uses the style number of the slider it belongs to. Not
    // each slider style has one: 20 gives "ov_drive_off", but 18 gives the empty result.
    ImageData sliderOverlay (int style)                                   { return find (Group::sliderOverlay, style, false); }
    // The cast matches the one in the table rows, so both sides follow the enum if its values
    // change. The needles and labels have bright and dark rows and the bars a shared one. The face
    // has a dark row only, so asking for it with bright true returns the empty result: dark is no
    // fallback for bright.
    ImageData ioMeterImage (MeterImage part, bool bright)                 { return find (Group::ioMeter, (int) part, bright); }
    // Kind 0 is a shared picture, "gr_limiter". Kind 1 has a bright and a dark row that both point
    // to "gr_comp", so the flag changes nothing in the result at present. Any other kind returns
    // the empty result.
    ImageData gainReductionStrip (int kind, bool bright)                  { return find (Group::gainReduction, kind, bright); }
    // The group has a single row, item 0 and shared. The 0 and the false are therefore fixed, and
    // the picture is found in the second pass.
    ImageData animationStrip()                                            { return find (Group::animation, 0, false); }
    // Each picture listed in this group has both a bright and a dark row and no shared one. A new
    // picture needs both rows, or a shared row instead, since a missing variant is not replaced by
    // the opposite one.
    ImageData panelImage (PanelImage picture, bool bright)                { return find (Group::panel, (int) picture, bright); }
    // Works like animationStrip: one shared row under item 0, reached after the dark pass finds
    // nothing.
    ImageData logo()                                                      { return find (Group::logo, 0, false); }

    // The whole table, which find uses and which callers can also walk directly. Such a walk meets
    // the same picture several times, because one image can serve many items: "knob_bipolar"
    // stands in the bright and dark rows of sliders 21, 23, 25, 35 and 36. A name therefore does
    // not identify a row; only group, item and variant together do.
    const std::vector<Entry>& entries()
    {
        // Being local and static, the vector is built once, on the first call, and so is ready
        // even if that call comes from the initialisation of another static object. The language
        // makes other threads wait while the first one builds it. To give an item a picture, add a
        // row here: shared if it looks the same in every case, otherwise one row each for bright
        // and dark, plus alternate rows where a second set exists. For find, a bright and dark
        // pair with the same image behaves like one shared row.
        static const std::vector<Entry> all {
            { Group::button, 2, Variant::shared, "btn02_bypass", image (W37ImageData::btn02_bypass_png, W37ImageData::btn02_bypass_pngSize) },
            { Group::button, 3, Variant::shared, "btn03_phaseflip", image (W37ImageData::btn03_phaseflip_png, W37ImageData::btn03_phaseflip_pngSize) },
            { Group::button, 4, Variant::shared, "btn04_os", image (W37ImageData::btn04_os_png, W37ImageData::btn04_os_pngSize) },
            { Group::button, 6, Variant::shared, "btn06_sc", image (W37ImageData::btn06_sc_png, W37ImageData::btn06_sc_pngSize) },
            { Group::button, 7, Variant::shared, "btn07_compare", image (W37ImageData::btn07_compare_png, W37ImageData::btn07_compare_pngSize) },
            { Group::button, 8, Variant::shared, "btn08_copy", image (W37ImageData::btn08_copy_png, W37ImageData::btn08_copy_pngSize) },
            { Group::button, 9, Variant::shared, "btn09_options", image (W37ImageData::btn09_options_png, W37ImageData::btn09_options_pngSize) },
            { Group::button, 12, Variant::shared, "btn12_store", image (W37ImageData::btn12_store_png, W37ImageData::btn12_store_pngSize) },
            { Group::button, 13, Variant::shared, "btn13_saveas", image (W37ImageData::btn13_saveas_png, W37ImageData::btn13_saveas_pngSize) },
            { Group::button, 14, Variant::shared, "btn14_prev", image (W37ImageData::btn14_prev_png, W37ImageData::btn14_prev_pngSize) },
            { Group::button, 15, Variant::shared, "btn15_next", image (W37ImageData::btn15_next_png, W37ImageData::btn15_next_pngSize) },
            { Group::button, 16, Variant::bright, "btn16_sizestore_b", image (W37ImageData::btn16_sizestore_b_png, W37ImageData::btn16_sizestore_b_pngSize) },
            { Group::button, 16, Variant::dark, "btn16_sizestore_d", image (W37ImageData::btn16_sizestore_d_png, W37ImageData::btn16_sizestore_d_pngSize) },
            { Group::button, 17, Variant::shared, "btn17_hiss", image (W37ImageData::btn17_hiss_png, W37ImageData::btn17_hiss_pngSize) },
            { Group::button, 20, Variant::shared, "btn20_feel", image (W37ImageData::btn20_feel_png, W37ImageData::btn20_feel_pngSize) },
            { Group::button, 21, Variant::bright, "btn21_soul_b", image (W37ImageData::btn21_soul_b_png, W37ImageData::btn21_soul_b_pngSize) },
            { Group::button, 21, Variant::dark, "btn21_soul_d", image (W37ImageData::btn21_soul_d_png, W37ImageData::btn21_soul_d_pngSize) },
            { Group::button, 22, Variant::bright, "btn22_lookahead_b", image (W37ImageData::btn22_lookahead_b_png, W37ImageData::btn22_lookahead_b_pngSize) },
            { Group::button, 22, Variant::dark, "btn22_lookahead_d", image (W37ImageData::btn22_lookahead_d_png, W37ImageData::btn22_lookahead_d_pngSize) },
            { Group::button, 23, Variant::shared, "btn23_step", image (W37ImageData::btn23_step_png, W37ImageData::btn23_step_pngSize) },
            { Group::button, 24, Variant::shared, "btn24_rawin", image (W37ImageData::btn24_rawin_png, W37ImageData::btn24_rawin_pngSize) },
            { Group::button, 25, Variant::shared, "btn25_sub", image (W37ImageData::btn25_sub_png, W37ImageData::btn25_sub_pngSize) },
            { Group::button, 26, Variant::bright, "btn26_compact_b", image (W37ImageData::btn26_compact_b_png, W37ImageData::btn26_compact_b_pngSize) },
            { Group::button, 26, Variant::dark, "btn26_compact_d", image (W37ImageData::btn26_compact_d_png, W37ImageData::btn26_compact_d_pngSize) },
            { Group::button, 27, Variant::shared, "btn27_theme", image (W37ImageData::btn27_theme_png, W37ImageData::btn27_theme_pngSize) },
            { Group::slider, 10, Variant::shared, "sl10_ostype", image (W37ImageData::sl10_ostype_png, W37ImageData::sl10_ostype_pngSize) },
            { Group::slider, 14, Variant::shared, "sl14_limthr", image (W37ImageData::sl14_limthr_png, W37ImageData::sl14_limthr_pngSize) },
            { Group::slider, 15, Variant::shared, "sl15_limrls", image (W37ImageData::sl15_limrls_png, W37ImageData::sl15_limrls_pngSize) },
            { Group::slider, 16, Variant::bright, "arc_left", image (W37ImageData::arc_left_png, W37ImageData::arc_left_pngSize) },
            { Group::slider, 16, Variant::dark, "arc_left", image (W37ImageData::arc_left_png, W37ImageData::arc_left_pngSize) },
            { Group::slider, 16, Variant::brightAlternate, "arc_left_alt", image (W37ImageData::arc_left_alt_png, W37ImageData::arc_left_alt_pngSize) },
            { Group::slider, 16, Variant::darkAlternate, "arc_left_alt", image (W37ImageData::arc_left_alt_png, W37ImageData::arc_left_alt_pngSize) },
            { Group::slider, 17, Variant::bright, "arc_right", image (W37ImageData::arc_right_png, W37ImageData::arc_right_pngSize) },
            { Group::slider, 17, Variant::dark, "arc_right", image (W37ImageData::arc_right_png, W37ImageData::arc_right_pngSize) },
            { Group::slider, 17, Variant::brightAlternate, "arc_right_alt", image (W37ImageData::arc_right_alt_png, W37ImageData::arc_right_alt_pngSize) },
            { Group::slider, 17, Variant::darkAlternate, "arc_right_alt", image (W37ImageData::arc_right_alt_png, W37ImageData::arc_right_alt_pngSize) },
            { Group::slider, 18, Variant::bright, "knob_threshold", image (W37ImageData::knob_threshold_png, W37ImageData::knob_threshold_pngSize) },
            { Group::slider, 18, Variant::dark, "knob_threshold", image (W37ImageData::knob_threshold_png, W37ImageData::knob_threshold_pngSize) },
            { Group::slider, 19, Variant::bright, "knob_ratio", image (W37ImageData::knob_ratio_png, W37ImageData::knob_ratio_pngSize) },
            { Group::slider, 19, Variant::dark, "knob_ratio", image (W37ImageData::knob_ratio_png, W37ImageData::knob_ratio_pngSize) },
            { Group::slider, 20, Variant::bright, "knob_drive", image (W37ImageData::knob_drive_png, W37ImageData::knob_drive_pngSize) },
            { Group::slider, 20, Variant::dark, "knob_drive", image (W37ImageData::knob_drive_png, W37ImageData::knob_drive_pngSize) },
            { Group::slider, 21, Variant::bright, "knob_bipolar", image (W37ImageData::knob_bipolar_png, W37ImageData::knob_bipolar_pngSize) },
            { Group::slider, 21, Variant::dark, "knob_bipolar", image (W37ImageData::knob_bipolar_png, W37ImageData::knob_bipolar_pngSize) },
            { Group::slider, 22, Variant::bright, "knob_trim", image (W37ImageData::knob_trim_png, W37ImageData::knob_trim_pngSize) },
            { Group::slider, 22, Variant::dark, "knob_trim", image (W37ImageData::knob_trim_png, W37ImageData::knob_trim_pngSize) },
            { Group::slider, 23, Variant::bright, "knob_bipolar", image (W37ImageData::knob_bipolar_png, W37ImageData::knob_bipolar_pngSize) },
            { Group::slider, 23, Variant::dark, "knob_bipolar", image (W37ImageData::knob_bipolar_png, W37ImageData::knob_bipolar_pngSize) },
            { Group::slider, 24, Variant::bright, "arc_link", image (W37ImageData::arc_link_png, W37ImageData::arc_link_pngSize) },
            { Group::slider, 24, Variant::dark, "arc_link", image (W37ImageData::arc_link_png, W37ImageData::arc_link_pngSize) },
            { Group::slider, 24, Variant::brightAlternate, "arc_link_alt", image (W37ImageData::arc_link_alt_png, W37ImageData::arc_link_alt_pngSize) },
            { Group::slider, 24, Variant::darkAlternate, "arc_link_alt", image (W37ImageData::arc_link_alt_png, W37ImageData::arc_link_alt_pngSize) },
            { Group::slider, 25, Variant::bright, "knob_bipolar", image (W37ImageData::knob_bipolar_png, W37ImageData::knob_bipolar_pngSize) },
            { Group::slider, 25, Variant::dark, "knob_bipolar", image (W37ImageData::knob_bipolar_png, W37ImageData::knob_bipolar_pngSize) },
            { Group::slider, 26, Variant::bright, "knob_unipolar", image (W37ImageData::knob_unipolar_png, W37ImageData::knob_unipolar_pngSize) },
            { Group::slider, 26, Variant::dark, "knob_unipolar", image (W37ImageData::knob_unipolar_png, W37ImageData::knob_unipolar_pngSize) },
            { Group::slider, 27, Variant::bright, "arc_left", image (W37ImageData::arc_left_png, W37ImageData::arc_left_pngSize) },
            { Group::slider, 27, Variant::dark, "arc_left", image (W37ImageData::arc_left_png, W37ImageData::arc_left_pngSize) },
            { Group::slider, 28, Variant::bright, "arc_knee", image (W37ImageData::arc_knee_png, W37ImageData::arc_knee_pngSize) },
            { Group::slider, 28, Variant::dark, "arc_knee", image (W37ImageData::arc_knee_png, W37ImageData::arc_knee_pngSize) },
            { Group::slider, 29, Variant::bright, "arc_dynamics", image (W37ImageData::arc_dynamics_png, W37ImageData::arc_dynamics_pngSize) },
            { Group::slider, 29, Variant::dark, "arc_dynamics", image (W37ImageData::arc_dynamics_png, W37ImageData::arc_dynamics_pngSize) },
            { Group::slider, 30, Variant::bright, "arc_schpf", image (W37ImageData::arc_schpf_png, W37ImageData::arc_schpf_pngSize) },
            { Group::slider, 30, Variant::dark, "arc_schpf", image (W37ImageData::arc_schpf_png, W37ImageData::arc_schpf_pngSize) },
            { Group::slider, 31, Variant::shared, "sl31_hammer", image (W37ImageData::sl31_hammer_png, W37ImageData::sl31_hammer_pngSize) },
            { Group::slider, 32, Variant::bright, "sl32_metermode_b", image (W37ImageData::sl32_metermode_b_png, W37ImageData::sl32_metermode_b_pngSize) },
            { Group::slider, 32, Variant::dark, "sl32_metermode_d", image (W37ImageData::sl32_metermode_d_png, W37ImageData::sl32_metermode_d_pngSize) },
            { Group::slider, 33, Variant::shared, "sl33_lmtmode", image (W37ImageData::sl33_lmtmode_png, W37ImageData::sl33_lmtmode_pngSize) },
            { Group::slider, 34, Variant::shared, "sl34_clpknee", image (W37ImageData::sl34_clpknee_png, W37ImageData::sl34_clpknee_pngSize) },
            { Group::slider, 35, Variant::bright, "knob_bipolar", image (W37ImageData::knob_bipolar_png, W37ImageData::knob_bipolar_pngSize) },
            { Group::slider, 35, Variant::dark, "knob_bipolar", image (W37ImageData::knob_bipolar_png, W37ImageData::knob_bipolar_pngSize) },
            { Group::slider, 36, Variant::bright, "knob_bipolar", image (W37ImageData::knob_bipolar_png, W37ImageData::knob_bipolar_pngSize) },
            { Group::slider, 36, Variant::dark, "knob_bipolar", image (W37ImageData::knob_bipolar_png, W37ImageData::knob_bipolar_pngSize) },
            { Group::slider, 38, Variant::bright, "knob_unipolar", image (W37ImageData::knob_unipolar_png, W37ImageData::knob_unipolar_pngSize) },
            { Group::slider, 38, Variant::dark, "knob_unipolar", image (W37ImageData::knob_unipolar_png, W37ImageData::knob_unipolar_pngSize) },
            { Group::slider, 39, Variant::bright, "knob_unipolar", image (W37ImageData::knob_unipolar_png, W37ImageData::knob_unipolar_pngSize) },
            { Group::slider, 39, Variant::dark, "knob_unipolar", image (W37ImageData::knob_unipolar_png, W37ImageData::knob_unipolar_pngSize) },
            { Group::sliderOverlay, 20, Variant::shared, "ov_drive_off", image (W37ImageData::ov_drive_off_png, W37ImageData::ov_drive_off_pngSize) },
            { Group::sliderOverlay, 21, Variant::shared, "ov_knob_centre", image (W37ImageData::ov_knob_centre_png, W37ImageData::ov_knob_centre_pngSize) },
            { Group::sliderOverlay, 22, Variant::shared, "ov_trim_centre", image (W37ImageData::ov_trim_centre_png, W37ImageData::ov_trim_centre_pngSize) },
            { Group::sliderOverlay, 25, Variant::shared, "ov_knob_centre", image (W37ImageData::ov_knob_centre_png, W37ImageData::ov_knob_centre_pngSize) },
            { Group::sliderOverlay, 26, Variant::shared, "ov_knob_max", image (W37ImageData::ov_knob_max_png, W37ImageData::ov_knob_max_pngSize) },
            { Group::sliderOverlay, 35, Variant::shared, "ov_knob_centre", image (W37ImageData::ov_knob_centre_png, W37ImageData::ov_knob_centre_pngSize) },
            { Group::sliderOverlay, 36, Variant::shared, "ov_knob_centre", image (W37ImageData::ov_knob_centre_png, W37ImageData::ov_knob_centre_pngSize) },
            { Group::sliderOverlay, 38, Variant::shared, "ov_knob_min", image (W37ImageData::ov_knob_min_png, W37ImageData::ov_knob_min_pngSize) },
            { Group::sliderOverlay, 39, Variant::shared, "ov_knob_max", image (W37ImageData::ov_knob_max_png, W37ImageData::ov_knob_max_pngSize) },
            { Group::ioMeter, (int) MeterImage::inputNeedle, Variant::bright, "io_needle_in_b", image (W37ImageData::io_needle_in_b_png, W37ImageData::io_needle_in_b_pngSize) },
            { Group::ioMeter, (int) MeterImage::inputNeedle, Variant::dark, "io_needle_in_d", image (W37ImageData::io_needle_in_d_png, W37ImageData::io_needle_in_d_pngSize) },
            { Group::ioMeter, (int) MeterImage::outputNeedle, Variant::bright, "io_needle_out_b", image (W37ImageData::io_needle_out_b_png, W37ImageData::io_needle_out_b_pngSize) },
            { Group::ioMeter, (int) MeterImage::outputNeedle, Variant::dark, "io_needle_out_d", image (W37ImageData::io_needle_out_d_png, W37ImageData::io_needle_out_d_pngSize) },
            { Group::ioMeter, (int) MeterImage::reductionNeedle, Variant::bright, "io_needle_gr_b", image (W37ImageData::io_needle_gr_b_png, W37ImageData::io_needle_gr_b_pngSize) },
            { Group::ioMeter, (int) MeterImage::reductionNeedle, Variant::dark, "io_needle_gr_d", image (W37ImageData::io_needle_gr_d_png, W37ImageData::io_needle_gr_d_pngSize) },
            { Group::ioMeter, (int) MeterImage::stereoLabel, Variant::bright, "io_label_stereo_b", image (W37ImageData::io_label_stereo_b_png, W37ImageData::io_label_stereo_b_pngSize) },
            { Group::ioMeter, (int) MeterImage::stereoLabel, Variant::dark, "io_label_stereo_d", image (W37ImageData::io_label_stereo_d_png, W37ImageData::io_label_stereo_d_pngSize) },
            { Group::ioMeter, (int) MeterImage::monoLabel, Variant::bright, "io_label_mono_b", image (W37ImageData::io_label_mono_b_png, W37ImageData::io_label_mono_b_pngSize) },
            { Group::ioMeter, (int) MeterImage::monoLabel, Variant::dark, "io_label_mono_d", image (W37ImageData::io_label_mono_d_png, W37ImageData::io_label_mono_d_pngSize) },
            { Group::ioMeter, (int) MeterImage::inputBar, Variant::shared, "io_bar_in", image (W37ImageData::io_bar_in_png, W37ImageData::io_bar_in_pngSize) },
            { Group::ioMeter, (int) MeterImage::outputBar, Variant::shared, "io_bar_out", image (W37ImageData::io_bar_out_png, W37ImageData::io_bar_out_pngSize) },
            { Group::ioMeter, (int) MeterImage::face, Variant::dark, "io_face_d", image (W37ImageData::io_face_d_png, W37ImageData::io_face_d_pngSize) },
            { Group::gainReduction, 0, Variant::shared, "gr_limiter", image (W37ImageData::gr_limiter_png, W37ImageData::gr_limiter_pngSize) },
            { Group::gainReduction, 1, Variant::bright, "gr_comp", image (W37ImageData::gr_comp_png, W37ImageData::gr_comp_pngSize) },
            { Group::gainReduction, 1, Variant::dark, "gr_comp", image (W37ImageData::gr_comp_png, W37ImageData::gr_comp_pngSize) },
            { Group::animation, 0, Variant::shared, "extra_anim", image (W37ImageData::extra_anim_png, W37ImageData::extra_anim_pngSize) },
            { Group::panel, (int) PanelImage::fullBackground, Variant::bright, "bg_full_b", image (W37ImageData::bg_full_b_png, W37ImageData::bg_full_b_pngSize) },
            { Group::panel, (int) PanelImage::fullBackground, Variant::dark, "bg_full_d", image (W37ImageData::bg_full_d_png, W37ImageData::bg_full_d_pngSize) },
            { Group::panel, (int) PanelImage::compactBackground, Variant::bright, "bg_compact_b", image (W37ImageData::bg_compact_b_png, W37ImageData::bg_compact_b_pngSize) },
            { Group::panel, (int) PanelImage::compactBackground, Variant::dark, "bg_compact_d", image (W37ImageData::bg_compact_d_png, W37ImageData::bg_compact_d_pngSize) },
            { Group::panel, (int) PanelImage::monoOverlay, Variant::bright, "mono_overlay_b", image (W37ImageData::mono_overlay_b_png, W37ImageData::mono_overlay_b_pngSize) },
            { Group::panel, (int) PanelImage::monoOverlay, Variant::dark, "mono_overlay_d", image (W37ImageData::mono_overlay_d_png, W37ImageData::mono_overlay_d_pngSize) },
            { Group::panel, (int) PanelImage::modeLamp, Variant::bright, "led_mode_b", image (W37ImageData::led_mode_b_png, W37ImageData::led_mode_b_pngSize) },
            { Group::panel, (int) PanelImage::modeLamp, Variant::dark, "led_mode_d", image (W37ImageData::led_mode_d_png, W37ImageData::led_mode_d_pngSize) },
            { Group::panel, (int) PanelImage::gainLamp, Variant::bright, "led_gain_b", image (W37ImageData::led_gain_b_png, W37ImageData::led_gain_b_pngSize) },
            { Group::panel, (int) PanelImage::gainLamp, Variant::dark, "led_gain_d", image (W37ImageData::led_gain_d_png, W37ImageData::led_gain_d_pngSize) },
            { Group::logo, 0, Variant::shared, "logo", image (W37ImageData::logo_png, W37ImageData::logo_pngSize) },
        };

        // The reference stays valid until static objects are destroyed at unload or exit, so
        // callers may keep it while the program runs normally.
        return all;
    }
}
