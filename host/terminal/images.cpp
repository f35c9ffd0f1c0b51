#include "host/terminal/images.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "host/frame/frame.h"

namespace zor::host {

void AppendNumber(unsigned value, std::string& out) {
  char digits[10];
  char* at = digits + sizeof digits;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(at, static_cast<std::size_t>(digits + sizeof digits - at));
}

namespace {

// Writes sixel data into room made for it beforehand: no check, no growth
// on each character.
class SixelWriter {
 public:
  explicit SixelWriter(char* at) : at_(at) {}
  char* at() const { return at_; }
  void Put(char c) { *at_++ = c; }
  void Number(unsigned value) {
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) *at_++ = digits[--n];
  }
  // One sixel character `count` times: repeated where that is shorter.
  void Run(char sixel, int count) {
    if (count > 3) {
      *at_++ = '!';
      Number(static_cast<unsigned>(count));
      *at_++ = sixel;
    } else {
      for (int i = 0; i < count; ++i) *at_++ = sixel;
    }
  }
  // The most a run or a colour change takes: "!" and ten digits and the character.
  static constexpr std::size_t kMostPerItem = 12;

 private:
  char* at_;
};

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(const uint8_t* data, std::size_t size, std::string& out) {
  out.reserve(out.size() + (size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    const char quad[4] = {kBase64[v >> 18], kBase64[(v >> 12) & 63], kBase64[(v >> 6) & 63], kBase64[v & 63]};
    out.append(quad, 4);
  }
  if (i < size) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < size ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
}

// `pixels` as deflated RGB (level 1: the pictures are mostly runs, and
// speed counts more than the last few bytes), base64 coded; empty when zlib
// fails.
std::string PackedRgb(const uint8_t* pixels, std::size_t count, const platform::ColourTable& colours) {
  std::array<std::array<uint8_t, 3>, 256> rgb;
  for (int i = 0; i < 256; ++i)
    rgb[i] = {WidenDac(colours[i].r), WidenDac(colours[i].g), WidenDac(colours[i].b)};
  std::vector<uint8_t> raw(count * 3);
  for (std::size_t i = 0; i < count; ++i) std::memcpy(&raw[i * 3], rgb[pixels[i]].data(), 3);
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK)
    return "";
  std::string data;
  AppendBase64(packed.data(), packed_size, data);
  return data;
}

// `data` in chunks of at most 4096 base64 bytes; the first carries `keys`,
// the others `more_keys` (a frame's chunks name their action again: some
// terminals take a chunk without one as part of a new image).
void AppendChunks(const std::string& keys, const std::string& more_keys, const std::string& data,
                  std::string& out) {
  constexpr std::size_t kChunk = 4096;
  for (std::size_t at = 0;; at += kChunk) {
    const bool more = at + kChunk < data.size();
    out += "\x1b_G";
    out += at == 0 ? keys : more_keys;
    out += more ? "m=1;" : "m=0;";
    out.append(data, at, kChunk);
    out += "\x1b\\";
    if (!more) break;
  }
}

}  // namespace

void AppendSixel(const uint8_t* pixels, int width, int height, const platform::ColourTable& colours,
                 std::string& out) {
  std::vector<const uint8_t*> lines(static_cast<std::size_t>(std::max(0, height)));
  for (int y = 0; y < height; ++y)
    lines[y] = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  const std::vector<int> widths(static_cast<std::size_t>(std::max(0, width)), 1);
  AppendSixelScaled(lines.data(), height, widths.data(), width, colours, out);
}

namespace {

// The source columns a scaled picture shows, each with its first column in
// the picture; `at_x` has the picture's width after the last.
struct SixelColumns {
  std::vector<int> kept, at_x;
  int width = 0;
  int count() const { return static_cast<int>(kept.size()); }
};

SixelColumns KeepColumns(const int* widths, int source_width) {
  SixelColumns columns;
  for (int c = 0; c < source_width; ++c) {
    if (widths[c] <= 0) continue;
    columns.kept.push_back(c);
    columns.at_x.push_back(columns.width);
    columns.width += widths[c];
  }
  columns.at_x.push_back(columns.width);
  return columns;
}

// The picture's head: its size, and a register for each colour it uses,
// the most used first (the commonest get the shortest numbers). A line the
// same as the one above is counted with it. The register of each colour
// into `reg`.
void AppendSixelHead(const uint8_t* const* lines, int height, const int* widths, const SixelColumns& columns,
                     const platform::ColourTable& colours, std::array<uint16_t, 256>& reg, std::string& out) {
  // Square pixels (aspect 1:1 in the raster attributes), bits left clear
  // keep what is under them, so a short last band changes only its rows.
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(static_cast<unsigned>(columns.width), out);
  out += ';';
  AppendNumber(static_cast<unsigned>(height), out);
  std::array<uint32_t, 256> uses{};
  for (int y = 0; y < height;) {
    int repeats = 1;
    while (y + repeats < height && lines[y + repeats] == lines[y]) ++repeats;
    for (int c : columns.kept) uses[lines[y][c]] += static_cast<uint32_t>(widths[c] * repeats);
    y += repeats;
  }
  std::array<uint8_t, 256> by_use;
  for (int c = 0; c < 256; ++c) by_use[c] = static_cast<uint8_t>(c);
  std::stable_sort(by_use.begin(), by_use.end(), [&](uint8_t a, uint8_t b) { return uses[a] > uses[b]; });
  reg.fill(0);
  for (int r = 0; r < 256 && uses[by_use[r]] > 0; ++r) {
    const uint8_t c = by_use[r];
    reg[c] = static_cast<uint16_t>(r);
    out += '#';
    AppendNumber(static_cast<unsigned>(r), out);
    out += ";2;";
    AppendNumber(static_cast<unsigned>(SixelPercent(colours[c].r)), out);
    out += ';';
    AppendNumber(static_cast<unsigned>(SixelPercent(colours[c].g)), out);
    out += ';';
    AppendNumber(static_cast<unsigned>(SixelPercent(colours[c].b)), out);
  }
}

// One band of six lines at a time: every source column's colours with the
// pixels each lights (the picture's columns of one source column are alike,
// and so are its lines of one source line: each distinct line is read once,
// with the bits of the lines it makes); each colour's runs of neighbouring
// columns are segments, and the segments are laid left to right into as
// few passes over the band as they allow (a column has at most six colours,
// so at most six passes), a pass changing colour between its segments.
class SixelBands {
 public:
  explicit SixelBands(const SixelColumns& columns)
      : columns_(columns),
        lit_(static_cast<std::size_t>(columns.count()) * 6),
        // Room for a band's bytes: a gap, a colour and a run for each
        // segment at most, and a run for every column of each: at most six
        // segments start in a column and six cover it, with six passes and
        // the band's end.
        band_(std::make_unique_for_overwrite<char[]>((static_cast<std::size_t>(columns.count()) * 18 + 8) *
                                                     SixelWriter::kMostPerItem)) {}

  // The band of `rows` lines from `lines`, as segments.
  void Read(const uint8_t* const* lines, int rows);
  // The segments into passes.
  void Lay();
  // The band's bytes, in the colours' registers `reg`; `last`: no band
  // follows it.
  void Append(const std::array<uint16_t, 256>& reg, bool last, std::string& out);

 private:
  struct Lit {
    uint8_t colour, bits;
  };
  struct Segment {
    int start, end;  // kept columns [start, end)
    uint8_t colour;
  };
  // The pixels of `colour` in kept column `k`, as sixel bits.
  uint8_t BitsAt(int k, uint8_t colour) const {
    const Lit* l = &lit_[static_cast<std::size_t>(k) * 6];
    for (int d = 0;; ++d) {
      if (l[d].colour == colour) return l[d].bits;
    }
  }

  const SixelColumns& columns_;
  std::vector<Lit> lit_;
  std::vector<Segment> segments_;
  std::array<int, 256> open_{};  // per colour, its segment that may go on; -1: none
  std::array<std::vector<int>, 6> passes_;
  int used_ = 0;  // passes
  std::unique_ptr<char[]> band_;
};

void SixelBands::Read(const uint8_t* const* lines, int rows) {
  std::array<const uint8_t*, 6> band_lines{};
  std::array<uint8_t, 6> masks{};
  int distinct_lines = 0;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* line = lines[r];
    int d = 0;
    while (d < distinct_lines && band_lines[d] != line) ++d;
    if (d == distinct_lines) band_lines[distinct_lines++] = line;
    masks[d] = static_cast<uint8_t>(masks[d] | (1u << r));
  }
  segments_.clear();
  open_.fill(-1);
  for (int k = 0; k < columns_.count(); ++k) {
    const int source = columns_.kept[k];
    Lit* column = &lit_[static_cast<std::size_t>(k) * 6];
    int distinct = 0;
    for (int l = 0; l < distinct_lines; ++l) {
      const uint8_t c = band_lines[l][source];
      int d = 0;
      while (d < distinct && column[d].colour != c) ++d;
      if (d == distinct) column[distinct++] = {c, 0};
      column[d].bits = static_cast<uint8_t>(column[d].bits | masks[l]);
    }
    for (int d = 0; d < distinct; ++d) {
      const int s = open_[column[d].colour];
      if (s >= 0 && segments_[s].end == k) {
        segments_[s].end = k + 1;
      } else {
        open_[column[d].colour] = static_cast<int>(segments_.size());
        segments_.push_back({k, k + 1, column[d].colour});
      }
    }
  }
}

void SixelBands::Lay() {
  // Made in the order of their first columns: each goes to the first pass
  // already clear of it.
  std::array<int, 6> pass_end{};
  used_ = 0;
  for (auto& pass : passes_) pass.clear();
  for (int s = 0; s < static_cast<int>(segments_.size()); ++s) {
    int p = 0;
    while (p < used_ && pass_end[p] > segments_[s].start) ++p;
    used_ = std::max(used_, p + 1);
    passes_[p].push_back(s);
    pass_end[p] = segments_[s].end;
  }
}

void SixelBands::Append(const std::array<uint16_t, 256>& reg, bool last, std::string& out) {
  const std::vector<int>& at_x = columns_.at_x;
  SixelWriter write(band_.get());
  for (int p = 0; p < used_; ++p) {
    if (p > 0) write.Put('$');
    int x = 0, current = -1;
    for (int s : passes_[p]) {
      const Segment& seg = segments_[s];
      if (at_x[seg.start] > x) write.Run('?', at_x[seg.start] - x);
      if (seg.colour != current) {
        write.Put('#');
        write.Number(reg[seg.colour]);
        current = seg.colour;
      }
      for (int at = seg.start; at < seg.end;) {
        const uint8_t bits = BitsAt(at, seg.colour);
        int run = 1;
        while (at + run < seg.end && BitsAt(at + run, seg.colour) == bits) ++run;
        write.Run(static_cast<char>(63 + bits), at_x[at + run] - at_x[at]);
        at += run;
      }
      x = at_x[seg.end];
    }
  }
  if (!last) write.Put('-');
  out.append(band_.get(), static_cast<std::size_t>(write.at() - band_.get()));
}

}  // namespace

void AppendSixelScaled(const uint8_t* const* lines, int height, const int* widths, int source_width,
                       const platform::ColourTable& colours, std::string& out) {
  const SixelColumns columns = KeepColumns(widths, source_width);
  std::array<uint16_t, 256> reg;
  AppendSixelHead(lines, height, widths, columns, colours, reg, out);
  SixelBands bands(columns);
  for (int top = 0; top < height; top += 6) {
    bands.Read(lines + top, std::min(6, height - top));
    bands.Lay();
    bands.Append(reg, top + 6 >= height, out);
  }
  out += "\x1b\\";
}

void AppendKittyImage(const uint8_t* pixels, int width, int height, const platform::ColourTable& colours,
                      int columns, int rows, std::string& out) {
  const std::string data =
      PackedRgb(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colours);
  if (data.empty()) return;
  // A new image 1 with its one placement over the cells, replacing the
  // last; no cursor movement, no answers (they would arrive as keys).
  AppendChunks("a=T,f=24,o=z,i=1,p=1,C=1,q=2,s=" + std::to_string(width) + ",v=" + std::to_string(height) +
                   ",c=" + std::to_string(columns) + ",r=" + std::to_string(rows) + ",",
               "", data, out);
}

void AppendKittyRows(const uint8_t* pixels, int width, int top, int height,
                     const platform::ColourTable& colours, std::string& out) {
  const std::string data =
      PackedRgb(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colours);
  if (data.empty()) return;
  // The image's own frame (r=1) edited in place: the rows drawn over what
  // it showed, opaque.
  AppendChunks("a=f,f=24,o=z,i=1,r=1,q=2,x=0,y=" + std::to_string(top) + ",s=" + std::to_string(width) +
                   ",v=" + std::to_string(height) + ",",
               "a=f,i=1,r=1,q=2,", data, out);
}

void AppendKittySharedImage(const std::string& name, int width, int height, int columns, int rows,
                            std::string& out) {
  out += "\x1b_Ga=T,f=24,t=s,i=1,p=1,C=1,q=2,s=" + std::to_string(width) + ",v=" + std::to_string(height) +
         ",c=" + std::to_string(columns) + ",r=" + std::to_string(rows) + ";";
  AppendBase64(reinterpret_cast<const uint8_t*>(name.data()), name.size(), out);
  out += "\x1b\\";
}

void AppendKittySharedRows(const std::string& name, int width, int top, int height, std::string& out) {
  out += "\x1b_Ga=f,f=24,t=s,i=1,r=1,q=2,x=0,y=" + std::to_string(top) + ",s=" + std::to_string(width) +
         ",v=" + std::to_string(height) + ";";
  AppendBase64(reinterpret_cast<const uint8_t*>(name.data()), name.size(), out);
  out += "\x1b\\";
}

std::string KittySharedMemoryQuery(const std::string& name) {
  std::string out = "\x1b_Gi=32,s=1,v=1,a=q,t=s,f=24;";
  AppendBase64(reinterpret_cast<const uint8_t*>(name.data()), name.size(), out);
  out += "\x1b\\";
  return out;
}

void WriteScaledRgb(const uint8_t* source, int source_width, int rows, int scale_x, int scale_y,
                    const platform::ColourTable& colours, uint8_t* rgb) {
  std::array<std::array<uint8_t, 3>, 256> table;
  for (int i = 0; i < 256; ++i)
    table[i] = {WidenDac(colours[i].r), WidenDac(colours[i].g), WidenDac(colours[i].b)};
  const std::size_t line_bytes =
      static_cast<std::size_t>(source_width) * static_cast<std::size_t>(scale_x) * 3;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* from = source + static_cast<std::size_t>(y) * static_cast<std::size_t>(source_width);
    uint8_t* line = rgb;
    for (int x = 0; x < source_width; ++x) {
      const uint8_t* colour = table[from[x]].data();
      for (int k = 0; k < scale_x; ++k, line += 3) std::memcpy(line, colour, 3);
    }
    // The row's other lines are copies of its first.
    for (int k = 1; k < scale_y; ++k) std::memcpy(rgb + line_bytes * k, rgb, line_bytes);
    rgb += line_bytes * static_cast<std::size_t>(scale_y);
  }
}

bool ChangedRows(const uint8_t* now, const uint8_t* before, int width, int height, int* first, int* last) {
  const auto row = [&](const uint8_t* p, int y) { return p + static_cast<std::size_t>(y) * width; };
  int top = 0;
  while (top < height && std::memcmp(row(now, top), row(before, top), static_cast<std::size_t>(width)) == 0)
    ++top;
  if (top == height) return false;
  int bottom = height - 1;
  while (bottom > top &&
         std::memcmp(row(now, bottom), row(before, bottom), static_cast<std::size_t>(width)) == 0)
    --bottom;
  *first = top;
  *last = bottom;
  return true;
}

}  // namespace zor::host
