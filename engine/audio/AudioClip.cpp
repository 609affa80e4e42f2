// Clip decoding: WAV chunks read by hand with bounds checks, Ogg Vorbis through
// libvorbisfile reading from memory, then resampling to the output rate.
#include "engine/audio/AudioClip.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "engine/audio/AudioClip_private.h"
#include "engine/audio/Mixer.h"

namespace engine::audio {

struct ClipBuilder {
  static std::shared_ptr<AudioClip> Make(std::string name, PcmData pcm) {
    std::shared_ptr<AudioClip> clip(new AudioClip());
    clip->SetName(std::move(name));
    clip->m_channels = pcm.channels;
    clip->m_sourceFrequency = pcm.frequency;
    clip->m_frequency = kOutputRate;
    clip->m_data = pcm.frequency == kOutputRate ? std::move(pcm.samples)
                                                : Resample(pcm.samples, pcm.channels, pcm.frequency, kOutputRate);
    clip->m_frames = static_cast<int64_t>(clip->m_data.size() / pcm.channels);
    return clip;
  }
};

namespace {

constexpr int kMaxRate = 384000;
// Decoded clips above this many frames (about 90 minutes at 48 kHz) are refused:
// a bogus length in a header must not make us reserve gigabytes.
constexpr int64_t kMaxFrames = int64_t(48000) * 60 * 90;

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct MemoryFile {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};

size_t MemRead(void* ptr, size_t size, size_t n, void* source) {
  auto* f = static_cast<MemoryFile*>(source);
  if (size == 0) return 0;
  size_t count = std::min(n, (f->bytes.size() - f->pos) / size);
  std::memcpy(ptr, f->bytes.data() + f->pos, count * size);
  f->pos += count * size;
  return count;
}

int MemSeek(void* source, ogg_int64_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(source);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(f->pos) : int64_t(f->bytes.size());
  int64_t to = base + offset;
  if (to < 0 || to > int64_t(f->bytes.size())) return -1;
  f->pos = size_t(to);
  return 0;
}

long MemTell(void* source) { return long(static_cast<MemoryFile*>(source)->pos); }

}  // namespace

bool DecodeWav(std::span<const uint8_t> b, PcmData& out, std::string* error) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return Fail(error, "not a RIFF WAVE file");
  size_t pos = 12;
  int format = -1, channels = 0, bits = 0, blockAlign = 0;
  uint32_t rate = 0;
  bool haveFmt = false;
  while (pos + 8 <= b.size()) {
    const uint8_t* h = b.data() + pos;
    uint32_t size = U32(h + 4);
    size_t body = pos + 8;
    size_t avail = b.size() - body;
    if (std::memcmp(h, "fmt ", 4) == 0) {
      if (size < 16 || size > avail) return Fail(error, "WAV format chunk is truncated");
      const uint8_t* f = b.data() + body;
      format = U16(f);
      channels = U16(f + 2);
      rate = U32(f + 4);
      blockAlign = U16(f + 12);
      bits = U16(f + 14);
      if (format == 0xFFFE) {  // extensible: the sub-format GUID starts with the real tag
        if (size < 40) return Fail(error, "WAV extensible format chunk is truncated");
        format = U16(f + 24);
      }
      haveFmt = true;
    } else if (std::memcmp(h, "data", 4) == 0) {
      if (!haveFmt) return Fail(error, "WAV data chunk comes before its format chunk");
      if (format != 1 && format != 3) return Fail(error, "WAV format " + std::to_string(format) + " is not PCM or float");
      if (channels < 1 || channels > 2) return Fail(error, "WAV has " + std::to_string(channels) + " channels; 1 or 2 are supported");
      if (rate < 1 || rate > kMaxRate) return Fail(error, "WAV sample rate " + std::to_string(rate) + " is out of range");
      bool okBits = format == 1 ? (bits == 8 || bits == 16 || bits == 24 || bits == 32) : bits == 32;
      if (!okBits) return Fail(error, "WAV sample size of " + std::to_string(bits) + " bits is not supported");
      int bytesPer = bits / 8;
      if (blockAlign != bytesPer * channels) return Fail(error, "WAV block alignment does not match its format");
      // A data size past the end (a cut-off file) keeps the whole frames present.
      size_t dataBytes = std::min<size_t>(size, avail);
      size_t frames = dataBytes / blockAlign;
      if (int64_t(frames) > kMaxFrames) return Fail(error, "WAV is too long");
      out.channels = channels;
      out.frequency = int(rate);
      out.samples.resize(frames * channels);
      const uint8_t* s = b.data() + body;
      float* d = out.samples.data();
      size_t n = frames * channels;
      if (format == 3) {
        for (size_t i = 0; i < n; ++i) {
          float v;
          std::memcpy(&v, s + 4 * i, 4);
          d[i] = std::isfinite(v) ? v : 0.f;
        }
      } else if (bits == 8) {
        for (size_t i = 0; i < n; ++i) d[i] = (float(s[i]) - 128.f) * (1.f / 128.f);
      } else if (bits == 16) {
        for (size_t i = 0; i < n; ++i) d[i] = float(int16_t(U16(s + 2 * i))) * (1.f / 32768.f);
      } else if (bits == 24) {
        for (size_t i = 0; i < n; ++i) {
          const uint8_t* p = s + 3 * i;
          int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
          d[i] = float(v) * (1.f / 8388608.f);
        }
      } else {
        for (size_t i = 0; i < n; ++i) d[i] = float(double(int32_t(U32(s + 4 * i))) * (1.0 / 2147483648.0));
      }
      return true;
    }
    if (size > avail) break;
    pos = body + size + (size & 1);
  }
  return Fail(error, haveFmt ? "WAV has no data chunk" : "WAV has no format chunk");
}

bool DecodeOgg(std::span<const uint8_t> bytes, PcmData& out, std::string* error) {
  MemoryFile file{bytes, 0};
  OggVorbis_File vf;
  ov_callbacks cb{&MemRead, &MemSeek, nullptr, &MemTell};
  int rc = ov_open_callbacks(&file, &vf, nullptr, 0, cb);
  if (rc < 0) return Fail(error, "not a readable Ogg Vorbis stream (code " + std::to_string(rc) + ")");
  struct Closer {
    OggVorbis_File* f;
    ~Closer() { ov_clear(f); }
  } closer{&vf};
  vorbis_info* vi = ov_info(&vf, -1);
  if (!vi) return Fail(error, "Ogg Vorbis stream has no header");
  int channels = vi->channels;
  long rate = vi->rate;
  if (channels < 1 || channels > 2) return Fail(error, "Ogg Vorbis has " + std::to_string(channels) + " channels; 1 or 2 are supported");
  if (rate < 1 || rate > kMaxRate) return Fail(error, "Ogg Vorbis sample rate " + std::to_string(rate) + " is out of range");
  out.channels = channels;
  out.frequency = int(rate);
  ogg_int64_t total = ov_pcm_total(&vf, -1);
  if (total > 0) out.samples.reserve(size_t(std::min<int64_t>(total, kMaxFrames)) * channels);
  int section = 0, firstSection = -1;
  for (;;) {
    float** pcm = nullptr;
    long n = ov_read_float(&vf, &pcm, 4096, &section);
    if (n == 0) break;
    if (n == OV_HOLE) continue;  // a gap in the page sequence: keep what follows
    if (n < 0) return Fail(error, "Ogg Vorbis data is corrupt (code " + std::to_string(n) + ")");
    if (firstSection != section) {
      vorbis_info* li = ov_info(&vf, section);
      if (!li || li->channels != channels || li->rate != rate)
        return Fail(error, "Ogg Vorbis links change channels or rate");
      firstSection = section;
    }
    size_t at = out.samples.size();
    if (int64_t(at / channels + n) > kMaxFrames) return Fail(error, "Ogg Vorbis stream is too long");
    out.samples.resize(at + size_t(n) * channels);
    float* d = out.samples.data() + at;
    if (channels == 1) {
      std::memcpy(d, pcm[0], size_t(n) * sizeof(float));
    } else {
      const float* l = pcm[0];
      const float* r = pcm[1];
      for (long i = 0; i < n; ++i) {
        d[2 * i] = l[i];
        d[2 * i + 1] = r[i];
      }
    }
  }
  if (out.samples.empty()) return Fail(error, "Ogg Vorbis stream holds no audio");
  return true;
}

SampleBuffer Resample(const SampleBuffer& in, int channels, int from, int to) {
  size_t inFrames = in.size() / channels;
  if (inFrames == 0) return {};
  size_t outFrames = size_t((uint64_t(inFrames) * uint64_t(to) + uint64_t(from) - 1) / uint64_t(from));
  SampleBuffer out(outFrames * channels);
  double step = double(from) / double(to);
  for (size_t i = 0; i < outFrames; ++i) {
    double src = double(i) * step;
    size_t a = size_t(src);
    if (a >= inFrames) a = inFrames - 1;
    size_t b = a + 1 < inFrames ? a + 1 : a;
    float t = float(src - double(a));
    for (int c = 0; c < channels; ++c) {
      float x = in[a * channels + c], y = in[b * channels + c];
      out[i * channels + c] = x + (y - x) * t;
    }
  }
  return out;
}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, std::span<const float> interleaved, int channels,
                                             int frequency, std::string* error) {
  if (channels < 1 || channels > 2) {
    Fail(error, "a clip has 1 or 2 channels");
    return nullptr;
  }
  if (frequency < 1 || frequency > kMaxRate) {
    Fail(error, "a clip's frequency must be between 1 and " + std::to_string(kMaxRate));
    return nullptr;
  }
  PcmData pcm;
  pcm.channels = channels;
  pcm.frequency = frequency;
  pcm.samples.assign(interleaved.begin(), interleaved.begin() + (interleaved.size() / channels) * channels);
  return ClipBuilder::Make(std::move(name), std::move(pcm));
}

std::shared_ptr<AudioClip> AudioClip::Decode(std::span<const uint8_t> bytes, std::string name, std::string* error) {
  PcmData pcm;
  bool ok;
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) ok = DecodeOgg(bytes, pcm, error);
  else if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) ok = DecodeWav(bytes, pcm, error);
  else ok = Fail(error, "neither Ogg Vorbis nor WAV data");
  if (!ok) return nullptr;
  return ClipBuilder::Make(std::move(name), std::move(pcm));
}

namespace {
// Live clips, for memory reports; clips may be decoded off the main thread.
std::mutex& LiveClipsMutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<const AudioClip*>& LiveClips() {
  static auto* live = new std::unordered_set<const AudioClip*>;
  return *live;
}
}  // namespace

AudioClip::AudioClip() {
  std::lock_guard lock(LiveClipsMutex());
  LiveClips().insert(this);
}

AudioClip::~AudioClip() {
  std::lock_guard lock(LiveClipsMutex());
  LiveClips().erase(this);
}

size_t AudioClip::LiveBytes() {
  std::lock_guard lock(LiveClipsMutex());
  size_t bytes = 0;
  for (const AudioClip* c : LiveClips()) bytes += c->m_data.size() * sizeof(float);
  return bytes;
}

void AudioClip::OnDestroyRequested(bool) {
  MarkDestroyed();
  SampleBuffer().swap(m_data);
  m_frames = 0;
}

}  // namespace engine::audio
