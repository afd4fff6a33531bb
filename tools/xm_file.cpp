// Writes the title song as XM bytes.
#include "xm_file.h"

#include <algorithm>

namespace tools {
namespace {

// Counted from byte 60, where the header size field starts: that field (4 bytes), eight 16-bit
// fields (16) and the 256-byte order table add up to 276.
constexpr std::uint32_t kHeaderSize = 276;
constexpr std::uint32_t kInstrumentHeaderSize = 263;
// Size (4), name (22), type (1) and sample count (2) make 29 bytes, with no sample header after
// them.
constexpr std::uint32_t kEmptyInstrumentHeaderSize = 29;
constexpr std::uint32_t kSampleHeaderSize = 40;

// Appends little-endian values to a vector it does not own, so the vector must outlive the writer.
// WriteXm also inserts into that vector directly between writes, which keeps the order because
// every write goes to the end.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // Keeps only the low 8 bits, so 0x1A2 is written as 0xA2.
  void U8(std::uint32_t v) { out_.push_back(static_cast<std::uint8_t>(v)); }
  // Low byte first: version 0x0104 is written as 0x04, 0x01.
  void U16(std::uint32_t v) {
    U8(v & 0xFF);
    U8(v >> 8 & 0xFF);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  // `text` padded with zeros, or cut, to `size` bytes.
  void Text(const std::string& text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) U8(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  }
  void Zeros(std::size_t n) { out_.resize(out_.size() + n, 0); }

 private:
  std::vector<std::uint8_t>& out_;
};

// Fewer than two points gives 0, the envelope off. Otherwise bit 1 is on, plus 2 with a sustain
// point and 4 with a loop start; sustain 2 with no loop gives 3.
std::uint8_t EnvelopeType(const XmEnvelope& envelope) {
  if (envelope.Points.size() < 2) return 0;
  return static_cast<std::uint8_t>(1 | (envelope.Sustain >= 0 ? 2 : 0) | (envelope.LoopStart >= 0 ? 4 : 0));
}

void WriteEnvelopePoints(ByteWriter& w, const XmEnvelope& envelope) {
  // Always 12 slots of 4 bytes (48 in all), with zeros after the used points, so the offsets of
  // the fields after the envelopes stay fixed.
  for (std::size_t p = 0; p < 12; ++p) {
    const bool used = p < envelope.Points.size();
    w.U16(used ? envelope.Points[p].first : 0);
    w.U16(used ? envelope.Points[p].second : 0);
  }
}

// Maps the -1 "none" to 0; the type byte's bits, not this index, say whether sustain or loop
// apply.
std::uint8_t PointIndex(int index) { return static_cast<std::uint8_t>(index < 0 ? 0 : index); }

void WriteInstrument(ByteWriter& w, const XmInstrument& instrument) {
  if (!instrument.Sample) {
    w.U32(kEmptyInstrumentHeaderSize);
    w.Text(instrument.Name, 22);
    w.U8(0);   // type
    w.U16(0);  // no samples
    return;
  }
  w.U32(kInstrumentHeaderSize);
  w.Text(instrument.Name, 22);
  w.U8(0);
  w.U16(1);
  w.U32(kSampleHeaderSize);
  // The 96 keymap bytes map each note to a sample index, and zero selects the only sample.
  w.Zeros(96);  // every note plays sample 0
  WriteEnvelopePoints(w, instrument.Volume);
  WriteEnvelopePoints(w, instrument.Panning);
  w.U8(static_cast<std::uint32_t>(instrument.Volume.Points.size()));
  w.U8(static_cast<std::uint32_t>(instrument.Panning.Points.size()));
  w.U8(PointIndex(instrument.Volume.Sustain));
  w.U8(PointIndex(instrument.Volume.LoopStart));
  w.U8(PointIndex(instrument.Volume.LoopEnd));
  w.U8(PointIndex(instrument.Panning.Sustain));
  w.U8(PointIndex(instrument.Panning.LoopStart));
  w.U8(PointIndex(instrument.Panning.LoopEnd));
  w.U8(EnvelopeType(instrument.Volume));
  w.U8(EnvelopeType(instrument.Panning));
  w.U8(instrument.VibratoType);
  w.U8(instrument.VibratoSweep);
  w.U8(instrument.VibratoDepth);
  w.U8(instrument.VibratoRate);
  w.U16(instrument.Fadeout);
  // After the fadeout the header has reached byte 241, so 263 - 241 = 22 zero bytes bring it to
  // its declared size.
  w.Zeros(kInstrumentHeaderSize - 241);  // reserved

  const XmSample& sample = *instrument.Sample;
  // For 8-bit data the length, loop start and loop length in bytes equal the frame counts; both
  // loop fields are 0 when looping is off.
  w.U32(static_cast<std::uint32_t>(sample.Frames.size()));
  w.U32(sample.Loop ? sample.LoopStart : 0);
  w.U32(sample.Loop ? sample.LoopLength : 0);
  w.U8(sample.Volume);
  w.U8(static_cast<std::uint8_t>(sample.Finetune));
  w.U8(sample.Loop ? 1 : 0);  // forward loop, 8-bit data
  w.U8(sample.Panning);
  w.U8(static_cast<std::uint8_t>(sample.RelativeNote));
  // The reserved byte between the relative note and the 22-byte name completes the 40-byte header.
  w.U8(0);
  w.Text(sample.Name, 22);
  // 8-bit data is stored as the differences of consecutive frames.
  std::int8_t previous = 0;
  for (std::int8_t frame : sample.Frames) {
    // The subtraction wraps modulo 256, so frames 10, 12, 9 are stored as 10, 2, 253.
    w.U8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(frame) - static_cast<std::uint8_t>(previous)));
    previous = frame;
  }
}

}  // namespace

std::vector<std::uint8_t> PackCells(const XmPattern& pattern) {
  std::vector<std::uint8_t> packed;
  for (const XmCell& cell : pattern.Cells) {
    const std::uint8_t fields[5] = {cell.Note, cell.Instrument, cell.Volume, cell.Effect, cell.Parameter};
    // A cell with all five fields is shortest whole; any other behind a byte naming its fields.
    if (std::all_of(fields, fields + 5, [](std::uint8_t f) { return f != 0; })) {
      packed.insert(packed.end(), fields, fields + 5);
      continue;
    }
    // A packed cell starts with 0x80 plus bit f for each non-zero field, then those fields in
    // order. Note 49 with instrument 1 gives 0x83, 49, 1, and an empty cell is the single byte
    // 0x80.
    std::uint8_t mask = 0x80;
    for (int f = 0; f < 5; ++f) {
      if (fields[f] != 0) mask = static_cast<std::uint8_t>(mask | 1 << f);
    }
    packed.push_back(mask);
    for (std::uint8_t f : fields) {
      if (f != 0) packed.push_back(f);
    }
  }
  return packed;
}

std::vector<std::uint8_t> WriteXm(const XmModule& module) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  // The ID, title, 0x1A, tracker name and version word fill bytes 0 to 59, ahead of the header
  // size field.
  w.Text("Extended Module: ", 17);
  w.Text(module.Title, 20);
  w.U8(0x1A);
  w.Text(module.Tracker, 20);
  w.U16(0x0104);
  w.U32(kHeaderSize);
  w.U16(static_cast<std::uint32_t>(module.Orders.size()));
  w.U16(static_cast<std::uint32_t>(module.Restart));
  w.U16(static_cast<std::uint32_t>(module.Channels));
  w.U16(static_cast<std::uint32_t>(module.Patterns.size()));
  w.U16(static_cast<std::uint32_t>(module.Instruments.size()));
  w.U16(1);  // linear frequency table
  w.U16(static_cast<std::uint32_t>(module.Speed));
  w.U16(static_cast<std::uint32_t>(module.Tempo));
  // The table is always 256 bytes, with zeros after the song's orders.
  for (std::size_t i = 0; i < 256; ++i) w.U8(i < module.Orders.size() ? module.Orders[i] : 0);

  for (const XmPattern& pattern : module.Patterns) {
    const std::vector<std::uint8_t> packed = PackCells(pattern);
    // The 9 counts the length field itself: length 4, packing 1, rows 2 and packed size 2. The
    // packed cells follow at once.
    w.U32(9);  // pattern header length
    w.U8(0);   // packing type
    w.U16(static_cast<std::uint32_t>(pattern.Rows));
    w.U16(static_cast<std::uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  // In this layout the instruments come after all patterns, each header followed directly by its
  // sample header and its data.
  for (const XmInstrument& instrument : module.Instruments) WriteInstrument(w, instrument);
  return out;
}

}  // namespace tools
