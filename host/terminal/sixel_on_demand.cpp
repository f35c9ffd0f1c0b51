// libsixel, loaded when the terminal host first draws a sixel picture. The
// program is not linked with it: runs that show no sixel pictures (the
// window, none, text cells, kitty pictures) never map it. Each libsixel
// function the terminal host uses is defined here, with the library's own
// declaration, and forwards to the library's; when the library cannot be
// loaded, creating the output fails, and the picture is not drawn.
//
// A new libsixel call in the terminal host needs its line here (the link
// fails without it).
#include <sixel.h>

#include "host/on_demand/on_demand.h"

namespace {

zor::host::OnDemandLibrary& Sixel() {
  static zor::host::OnDemandLibrary library("libsixel.so.1");  // on the first call
  return library;
}

}  // namespace

ZOR_FORWARD(Sixel(), SIXELSTATUS, sixel_output_new,
            (sixel_output_t * *output, sixel_write_function write, void* priv, sixel_allocator_t* allocator),
            (output, write, priv, allocator), SIXEL_RUNTIME_ERROR)
ZOR_FORWARD(Sixel(), void, sixel_output_unref, (sixel_output_t * output), (output), void())
ZOR_FORWARD(Sixel(), void, sixel_output_set_encode_policy, (sixel_output_t * output, int policy),
            (output, policy), void())
ZOR_FORWARD(Sixel(), SIXELSTATUS, sixel_dither_new,
            (sixel_dither_t * *dither, int colours, sixel_allocator_t* allocator),
            (dither, colours, allocator), SIXEL_RUNTIME_ERROR)
ZOR_FORWARD(Sixel(), void, sixel_dither_unref, (sixel_dither_t * dither), (dither), void())
ZOR_FORWARD(Sixel(), void, sixel_dither_set_palette, (sixel_dither_t * dither, unsigned char* palette),
            (dither, palette), void())
ZOR_FORWARD(Sixel(), void, sixel_dither_set_pixelformat, (sixel_dither_t * dither, int format),
            (dither, format), void())
ZOR_FORWARD(Sixel(), SIXELSTATUS, sixel_encode,
            (unsigned char* pixels, int width, int height, int depth, sixel_dither_t* dither,
             sixel_output_t* output),
            (pixels, width, height, depth, dither, output), SIXEL_RUNTIME_ERROR)
