// Writes the song as an Impulse Tracker module in sample mode (notes name
// samples directly, no instruments): the "IMPM" header with the order list and
// offset tables, one "IMPS" header per sample, packed patterns, then the
// samples as uncompressed signed 16-bit PCM.
#include "tools/modwriter/song.h"

#include <cstring>

enum {
    IT_HEADER_SIZE = 0xC0,
    IT_SAMPLE_HEADER_SIZE = 0x50,
    IT_PATTERN_HEADER_SIZE = 8,
    IT_VERSION = 0x0214,        // made with, and needs, tracker version 2.14
    IT_FLAG_STEREO = 0x01,
    IT_FLAG_LINEAR_SLIDES = 0x08,
    IT_PAN_CENTRE = 32,
    IT_PAN_DISABLED = 128,      // added to a channel's pan: the channel is off
    IT_CHANNEL_VOLUME = 64,
    IT_SEPARATION = 128,
    IT_ORDER_END = 255,
    IT_SAMPLE_HAS_DATA = 0x01,
    IT_SAMPLE_16BIT = 0x02,
    IT_SAMPLE_LOOP = 0x10,
    IT_SAMPLE_SIGNED = 0x01,
    IT_SAMPLE_GLOBAL_VOLUME = 64,
    IT_MASK_NOTE = 0x01,        // pattern packing: which fields follow the mask
    IT_MASK_SAMPLE = 0x02,
    IT_MASK_VOLUME = 0x04,
    IT_MASK_EFFECT = 0x08,
    IT_MASK_LAST_NOTE = 0x10,   // ... and which repeat the channel's last value
    IT_MASK_LAST_SAMPLE = 0x20,
    IT_MASK_LAST_VOLUME = 0x40,
    IT_MASK_LAST_EFFECT = 0x80,
    IT_CHANNEL_NEW_MASK = 0x80, // the channel byte is followed by a new mask
};

// Appends one byte.
static void it_put8(std::vector<uint8_t>& out, unsigned value) { out.push_back((uint8_t)value); }

// Appends a little-endian 16-bit field.
static void it_put16(std::vector<uint8_t>& out, unsigned value) {
    out.push_back((uint8_t)value);
    out.push_back((uint8_t)(value >> 8));
}

// Appends a little-endian 32-bit field.
static void it_put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(value >> (8 * i)));
}

// A fixed-size text field, zero-padded (and so always zero-terminated when size exceeds the text).
static void it_put_text(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; i++) out.push_back(i < text.size() && i + 1 < size ? (uint8_t)text[i] : 0);
}

// Overwrites a 32-bit value written earlier.
static void it_patch32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) out[at + i] = (uint8_t)(value >> (8 * i));
}

// Packs one pattern: per cell a channel byte, a mask when it changes, then only
// the fields that differ from the channel's previous ones.
static std::vector<uint8_t> it_pack_pattern(const SongPattern& pattern, int channels) {
    struct Last {
        int mask = -1, note = -1, sample = -1, volume = -1, command = -1, param = -1;
    } last[SONG_MAX_CHANNELS];
    std::vector<uint8_t> out;
    for (int row = 0; row < SONG_ROWS; row++) {
        for (int channel = 0; channel < channels; channel++) {
            const SongCell& cell = pattern.cells[row][channel];
            if (cell.empty()) continue;
            Last& l = last[channel];
            int mask = 0;
            if (cell.note != SONG_NOTE_NONE) mask |= cell.note == l.note ? IT_MASK_LAST_NOTE : IT_MASK_NOTE;
            if (cell.sample != 0) mask |= cell.sample == l.sample ? IT_MASK_LAST_SAMPLE : IT_MASK_SAMPLE;
            if (cell.volume >= 0) mask |= cell.volume == l.volume ? IT_MASK_LAST_VOLUME : IT_MASK_VOLUME;
            if (cell.command != 0)
                mask |= cell.command == l.command && cell.param == l.param ? IT_MASK_LAST_EFFECT : IT_MASK_EFFECT;
            if (mask == l.mask) {
                it_put8(out, channel + 1);
            } else {
                it_put8(out, (channel + 1) | IT_CHANNEL_NEW_MASK);
                it_put8(out, mask);
                l.mask = mask;
            }
            if (mask & IT_MASK_NOTE) it_put8(out, l.note = cell.note);
            if (mask & IT_MASK_SAMPLE) it_put8(out, l.sample = cell.sample);
            if (mask & IT_MASK_VOLUME) it_put8(out, l.volume = cell.volume);
            if (mask & IT_MASK_EFFECT) {
                it_put8(out, l.command = cell.command);
                it_put8(out, l.param = cell.param);
            }
        }
        it_put8(out, 0);
    }
    return out;
}

// Writes one sample header; the data offset is patched in once it is known.
static size_t it_put_sample_header(std::vector<uint8_t>& out, const SongSample& sample) {
    out.insert(out.end(), {'I', 'M', 'P', 'S'});
    it_put_text(out, sample.name.substr(0, 12), 12);  // DOS file name field
    it_put8(out, 0);
    it_put8(out, IT_SAMPLE_GLOBAL_VOLUME);
    it_put8(out, IT_SAMPLE_HAS_DATA | IT_SAMPLE_16BIT | (sample.loop ? IT_SAMPLE_LOOP : 0));
    it_put8(out, sample.default_volume);
    it_put_text(out, sample.name, 26);
    it_put8(out, IT_SAMPLE_SIGNED);
    it_put8(out, IT_PAN_CENTRE);  // default pan, not in use (bit 7 clear)
    it_put32(out, (uint32_t)sample.pcm.size());
    it_put32(out, sample.loop_begin);
    it_put32(out, sample.loop_end);
    it_put32(out, sample.c5_rate);
    it_put32(out, 0);  // sustain loop begin
    it_put32(out, 0);  // sustain loop end
    size_t pointer_at = out.size();
    it_put32(out, 0);
    it_put32(out, 0);  // vibrato speed, depth, rate, type
    return pointer_at;
}

std::vector<uint8_t> it_write(const Song& song) {
    std::vector<uint8_t> out;
    size_t order_count = song.orders.size() + 1;  // with the end marker
    out.insert(out.end(), {'I', 'M', 'P', 'M'});
    it_put_text(out, song.title, 26);
    it_put8(out, 4);   // row highlight: beat
    it_put8(out, 16);  // row highlight: bar
    it_put16(out, (unsigned)order_count);
    it_put16(out, 0);  // instruments
    it_put16(out, (unsigned)song.samples.size());
    it_put16(out, (unsigned)song.patterns.size());
    it_put16(out, IT_VERSION);
    it_put16(out, IT_VERSION);
    it_put16(out, IT_FLAG_STEREO | IT_FLAG_LINEAR_SLIDES);
    it_put16(out, 0);  // no message, history or embedded MIDI setup
    it_put8(out, song.global_volume);
    it_put8(out, song.mixing_volume);
    it_put8(out, song.speed);
    it_put8(out, song.tempo);
    it_put8(out, IT_SEPARATION);
    it_put8(out, 0);   // pitch wheel depth
    it_put16(out, 0);  // message length
    it_put32(out, 0);  // message offset
    it_put32(out, 0);  // reserved
    for (int channel = 0; channel < SONG_MAX_CHANNELS; channel++)
        it_put8(out, channel < song.channels ? song.pan[channel] : IT_PAN_CENTRE + IT_PAN_DISABLED);
    for (int channel = 0; channel < SONG_MAX_CHANNELS; channel++) it_put8(out, IT_CHANNEL_VOLUME);

    for (int order : song.orders) it_put8(out, order);
    it_put8(out, IT_ORDER_END);
    size_t sample_table = out.size();
    for (size_t i = 0; i < song.samples.size(); i++) it_put32(out, 0);
    size_t pattern_table = out.size();
    for (size_t i = 0; i < song.patterns.size(); i++) it_put32(out, 0);

    std::vector<size_t> pointer_at;
    for (size_t i = 0; i < song.samples.size(); i++) {
        it_patch32(out, sample_table + 4 * i, (uint32_t)out.size());
        pointer_at.push_back(it_put_sample_header(out, song.samples[i]));
    }
    for (size_t i = 0; i < song.patterns.size(); i++) {
        it_patch32(out, pattern_table + 4 * i, (uint32_t)out.size());
        std::vector<uint8_t> packed = it_pack_pattern(song.patterns[i], song.channels);
        it_put16(out, (unsigned)packed.size());
        it_put16(out, SONG_ROWS);
        it_put32(out, 0);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    for (size_t i = 0; i < song.samples.size(); i++) {
        it_patch32(out, pointer_at[i], (uint32_t)out.size());
        for (int16_t value : song.samples[i].pcm) it_put16(out, (uint16_t)value);
    }
    return out;
}
