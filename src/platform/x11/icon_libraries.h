// GLib with GIO, gdk-pixbuf, librsvg and cairo: what draws application and file icons. They are
// loaded on the first icon request, not linked: linked, they made every agent load some fifty
// libraries at start-up, which took most of its start-up time and tripled its idle memory, though
// most sessions never ask for an icon.
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

// Every function of theirs that the icon code calls.
#define DESKHAND_ICON_FUNCTIONS(X)                                                                                  \
    X(g_free) X(g_strfreev) X(g_error_free) X(g_object_unref) X(g_type_check_instance_is_a)                          \
    X(g_get_home_dir) X(g_get_user_data_dir) X(g_get_system_data_dirs) X(g_file_get_contents)                      \
    X(g_key_file_new) X(g_key_file_free) X(g_key_file_load_from_file) X(g_key_file_set_list_separator)             \
    X(g_key_file_get_string) X(g_key_file_get_string_list) X(g_key_file_get_integer)                               \
    X(g_log_set_writer_func) X(g_log_set_default_handler) X(g_set_print_handler) X(g_set_printerr_handler)         \
    X(g_content_type_guess) X(g_content_type_get_icon) X(g_themed_icon_get_type) X(g_themed_icon_get_names)        \
    X(rsvg_handle_new_from_data) X(rsvg_handle_render_document)                                                    \
    X(gdk_pixbuf_get_file_info) X(gdk_pixbuf_new_from_file) X(gdk_pixbuf_new_from_file_at_size)                    \
    X(gdk_pixbuf_get_n_channels) X(gdk_pixbuf_get_colorspace) X(gdk_pixbuf_get_bits_per_sample)                    \
    X(gdk_pixbuf_get_width) X(gdk_pixbuf_get_height) X(gdk_pixbuf_get_rowstride) X(gdk_pixbuf_read_pixels)        \
    X(cairo_image_surface_create) X(cairo_image_surface_get_width) X(cairo_image_surface_get_height)               \
    X(cairo_image_surface_get_stride) X(cairo_image_surface_get_data) X(cairo_surface_status)                      \
    X(cairo_surface_flush) X(cairo_surface_destroy) X(cairo_create) X(cairo_destroy)

namespace x11 {

struct IconLibraries {
#define DESKHAND_ICON_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    DESKHAND_ICON_FUNCTIONS(DESKHAND_ICON_FUNCTION_POINTER)
#undef DESKHAND_ICON_FUNCTION_POINTER
};

// The libraries, loaded (with their log silenced, since the agent writes nothing but replies) on
// the first call; null when one of them cannot be loaded, then and on every later call.
const IconLibraries* iconLibraries();

}  // namespace x11
