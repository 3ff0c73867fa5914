// A separable windowed-sinc resampler in fixed point. Written here because none of the Debian
// libraries fits the job: pixman's separable convolution filters each output pixel with the
// full two-dimensional kernel (tens of milliseconds for one window), libjpeg-turbo only scales
// by eighths, and the video scalers bring a whole media stack into a desktop agent.
#include "platform/codecs/codecs.h"

#include "platform/codecs/jpeg_rows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#define DESKHAND_X86 1
#include <immintrin.h>
#endif

namespace codecs {

namespace {

// Weights of one axis: every output coordinate reads `taps` consecutive source coordinates from
// its start, with weights in fixed point summing to 1 << precision.
struct Kernel {
    int taps = 0;
    std::vector<int> start;
    std::vector<int16_t> weights;  // taps per output coordinate
};

constexpr int precision = 14;
constexpr double lobes = 3.0;

}  // namespace

static double sinc(double x)
{
    if (x == 0.0) return 1.0;
    x *= M_PI;
    return std::sin(x) / x;
}

// Lanczos with three lobes: sharp enough to keep small text legible, little ringing.
static double lanczos(double x)
{
    if (x <= -lobes || x >= lobes) return 0.0;
    return sinc(x) * sinc(x / lobes);
}

static Kernel makeKernel(int in, int out)
{
    const double scale = static_cast<double>(in) / out;
    const double stretch = std::max(scale, 1.0);  // a shrinking filter widens with the ratio
    const double support = lobes * stretch;

    std::vector<int> first(static_cast<size_t>(out));
    std::vector<std::vector<double>> spans(static_cast<size_t>(out));
    size_t widest = 1;
    for (int i = 0; i < out; ++i) {
        const double center = (i + 0.5) * scale;
        const int lo = std::max(static_cast<int>(center - support + 0.5), 0);
        const int hi = std::min(static_cast<int>(center + support + 0.5), in);
        std::vector<double>& span = spans[static_cast<size_t>(i)];
        double total = 0;
        for (int x = lo; x < hi; ++x) {
            const double w = lanczos((x + 0.5 - center) / stretch);
            span.push_back(w);
            total += w;
        }
        if (span.empty() || total == 0.0) {
            span.assign(1, 1.0);
            first[static_cast<size_t>(i)] = std::clamp(static_cast<int>(center), 0, in - 1);
            total = 1.0;
        } else {
            first[static_cast<size_t>(i)] = lo;
        }
        for (double& w : span) w /= total;
        widest = std::max(widest, span.size());
    }

    Kernel kernel;
    // An even count lets the vector code take weights in pairs; the window is shifted inside
    // the source so that every read stays within the row or column.
    kernel.taps = std::min(static_cast<int>((widest + 1) & ~size_t{1}), in);
    kernel.start.resize(static_cast<size_t>(out));
    kernel.weights.assign(static_cast<size_t>(out) * static_cast<size_t>(kernel.taps), 0);
    for (int i = 0; i < out; ++i) {
        const auto& span = spans[static_cast<size_t>(i)];
        const int lo = first[static_cast<size_t>(i)];
        const int start = std::min(lo, in - kernel.taps);
        kernel.start[static_cast<size_t>(i)] = start;
        int16_t* w = &kernel.weights[static_cast<size_t>(i) * static_cast<size_t>(kernel.taps)];
        int sum = 0, largest = 0;
        for (size_t k = 0; k < span.size(); ++k) {
            const int offset = lo - start + static_cast<int>(k);
            w[offset] = static_cast<int16_t>(std::lround(span[k] * (1 << precision)));
            sum += w[offset];
            if (std::abs(w[offset]) > std::abs(w[largest])) largest = offset;
        }
        // Rounding must not change the brightness of a flat area.
        w[largest] = static_cast<int16_t>(w[largest] + (1 << precision) - sum);
    }
    return kernel;
}

static uint8_t clampByte(int32_t value)
{
    return static_cast<uint8_t>(std::clamp(value >> precision, 0, 255));
}

#if defined(DESKHAND_X86)
// Twice the work per instruction on processors that have it; chosen at run time, so the agent
// still runs on any x86-64.
static bool haveAvx2()
{
    static const bool present = __builtin_cpu_supports("avx2");
    return present;
}

// One output row from `taps` source rows, 32 bytes at a time; returns how many bytes it did.
__attribute__((target("avx2"))) static size_t columnsAvx2(const uint8_t* const* rows, const int32_t* pairs, int taps,
                                                          size_t rowBytes, uint8_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(1 << (precision - 1));
    size_t i = 0;
    for (; i + 32 <= rowBytes; i += 32) {
        __m256i a0 = half, a1 = half, a2 = half, a3 = half;
        for (int k = 0; k < taps; k += 2) {
            const __m256i pair = _mm256_set1_epi32(pairs[k / 2]);
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + i));
            const __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), pair));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), pair));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), pair));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), pair));
        }
        // Every step above stays within its 128-bit half, so the packs put the bytes back in order.
        const __m256i low = _mm256_packs_epi32(_mm256_srai_epi32(a0, precision), _mm256_srai_epi32(a1, precision));
        const __m256i high = _mm256_packs_epi32(_mm256_srai_epi32(a2, precision), _mm256_srai_epi32(a3, precision));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(low, high));
    }
    return i;
}

// Output pixels two at a time, one in each 128-bit half; `weights` holds, for each pixel pair
// and each pair of taps, the two pixels' weight pairs, each four times. Returns how many pixels
// it did.
__attribute__((target("avx2"))) static int rowsAvx2(const uint8_t* row, const int* starts, const int32_t* weights,
                                                    int taps, int outWidth, uint8_t* out)
{
    // B0 B1 G0 G1 R0 R1 A0 A1 as 16-bit values, from the first two and the last two of four pixels.
    const __m256i firstPair = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1,
                                               -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i secondPair = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12,
                                                -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m256i half = _mm256_set1_epi32(1 << (precision - 1));
    const int pairsPerPixel = taps / 2;
    int x = 0;
    for (; x + 2 <= outWidth; x += 2) {
        const uint8_t* p = row + static_cast<size_t>(starts[x]) * 4;
        const uint8_t* q = row + static_cast<size_t>(starts[x + 1]) * 4;
        const auto* w = reinterpret_cast<const __m256i*>(weights) + static_cast<size_t>(x / 2) * static_cast<size_t>(pairsPerPixel);
        __m256i sum = half;
        int k = 0;
        for (; k + 4 <= taps; k += 4) {
            const __m256i px = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 4))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k * 4)), 1);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(px, firstPair), _mm256_loadu_si256(w + k / 2)));
            sum = _mm256_add_epi32(sum,
                                   _mm256_madd_epi16(_mm256_shuffle_epi8(px, secondPair), _mm256_loadu_si256(w + k / 2 + 1)));
        }
        if (k < taps) {
            const __m256i px = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k * 4))),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + k * 4)), 1);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(px, firstPair), _mm256_loadu_si256(w + k / 2)));
        }
        const __m256i words = _mm256_packs_epi32(_mm256_srai_epi32(sum, precision), sum);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const int32_t first = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
        const int32_t second = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
        std::memcpy(out + static_cast<size_t>(x) * 4, &first, 4);
        std::memcpy(out + static_cast<size_t>(x) * 4 + 4, &second, 4);
    }
    return x;
}
#endif

// A tap pair's two weights as one 32-bit value, the form the multiply-add instruction takes.
static int32_t weightPair(int16_t first, int16_t second)
{
    return static_cast<int32_t>(static_cast<uint16_t>(first) | (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16));
}

// Columns: each output row is a weighted sum of `taps` source rows, every byte alike. Output
// rows firstRow to endRow go to `target` one after another.
static void resampleColumns(const uint8_t* source, size_t stride, size_t rowBytes, const Kernel& kernel, int firstRow,
                            int endRow, uint8_t* target, size_t targetStride)
{
    const int taps = kernel.taps;
    std::vector<const uint8_t*> rows(static_cast<size_t>(taps));
    std::vector<int32_t> pairs(static_cast<size_t>(taps / 2));
    for (int y = firstRow; y < endRow; ++y) {
        const int16_t* w = &kernel.weights[static_cast<size_t>(y) * static_cast<size_t>(taps)];
        for (int k = 0; k < taps; ++k)
            rows[static_cast<size_t>(k)] = source + static_cast<size_t>(kernel.start[static_cast<size_t>(y)] + k) * stride;
        for (int k = 0; k + 1 < taps; k += 2) pairs[static_cast<size_t>(k / 2)] = weightPair(w[k], w[k + 1]);
        uint8_t* out = target + static_cast<size_t>(y - firstRow) * targetStride;
        size_t i = 0;
#if defined(DESKHAND_X86)
        if (taps % 2 == 0 && haveAvx2()) i = columnsAvx2(rows.data(), pairs.data(), taps, rowBytes, out);
#endif
#if defined(__SSE2__)
        if (taps % 2 == 0) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i half = _mm_set1_epi32(1 << (precision - 1));
            for (; i + 16 <= rowBytes; i += 16) {
                __m128i a0 = half, a1 = half, a2 = half, a3 = half;
                for (int k = 0; k < taps; k += 2) {
                    const __m128i pair = _mm_set1_epi32(pairs[static_cast<size_t>(k / 2)]);
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[static_cast<size_t>(k)] + i));
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[static_cast<size_t>(k) + 1] + i));
                    const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
                    a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), pair));
                    a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), pair));
                    a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), pair));
                    a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), pair));
                }
                const __m128i low = _mm_packs_epi32(_mm_srai_epi32(a0, precision), _mm_srai_epi32(a1, precision));
                const __m128i high = _mm_packs_epi32(_mm_srai_epi32(a2, precision), _mm_srai_epi32(a3, precision));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
            }
        }
#endif
        for (; i < rowBytes; ++i) {
            int32_t sum = 1 << (precision - 1);
            for (int k = 0; k < taps; ++k) sum += w[k] * rows[static_cast<size_t>(k)][i];
            out[i] = clampByte(sum);
        }
    }
}

namespace {

// A row kernel's weights in the forms the vector code reads, worked out once per image.
struct RowWeights {
    std::vector<int32_t> pairs;  // tap pairs as multiply-add operands, per output pixel
    bool wide = false;
    // For each pixel pair and tap pair: the first pixel's weight pair four times, then the second's.
    std::vector<int32_t> wideWeights;
};

}  // namespace

static RowWeights rowWeights(const Kernel& kernel, int outWidth)
{
    RowWeights prepared;
    const int taps = kernel.taps;
    if (taps % 2 != 0) return prepared;
    std::vector<int32_t>& pairs = prepared.pairs;
    pairs.resize(kernel.weights.size() / 2);
    for (size_t j = 0; j < pairs.size(); ++j) pairs[j] = weightPair(kernel.weights[2 * j], kernel.weights[2 * j + 1]);
#if defined(DESKHAND_X86)
    prepared.wide = haveAvx2();
    if (prepared.wide) {
        const size_t perPixel = static_cast<size_t>(taps / 2);
        prepared.wideWeights.resize(static_cast<size_t>(outWidth / 2) * perPixel * 8);
        for (size_t x = 0; x + 2 <= static_cast<size_t>(outWidth); x += 2)
            for (size_t j = 0; j < perPixel; ++j)
                for (size_t k = 0; k < 8; ++k)
                    prepared.wideWeights[((x / 2) * perPixel + j) * 8 + k] = pairs[(x + k / 4) * perPixel + j];
    }
#else
    (void)outWidth;
#endif
    return prepared;
}

// Rows: each output pixel is a weighted sum of `taps` neighbouring source pixels; `count` rows
// from `source` to `target`.
static void resampleRows(const uint8_t* source, size_t stride, int count, const Kernel& kernel, const RowWeights& prepared,
                         int outWidth, uint8_t* target, size_t targetStride)
{
    const int taps = kernel.taps;
    const std::vector<int32_t>& pairs = prepared.pairs;
    for (int y = 0; y < count; ++y) {
        const uint8_t* row = source + static_cast<size_t>(y) * stride;
        uint8_t* out = target + static_cast<size_t>(y) * targetStride;
        int x = 0;
#if defined(DESKHAND_X86)
        if (prepared.wide) x = rowsAvx2(row, kernel.start.data(), prepared.wideWeights.data(), taps, outWidth, out);
#endif
#if defined(__SSE2__)
        if (taps % 2 == 0) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i half = _mm_set1_epi32(1 << (precision - 1));
            for (; x < outWidth; ++x) {
                const uint8_t* p = row + static_cast<size_t>(kernel.start[static_cast<size_t>(x)]) * 4;
                const int32_t* w = &pairs[static_cast<size_t>(x) * static_cast<size_t>(taps / 2)];
                __m128i sum = half;
                int k = 0;
                for (; k + 4 <= taps; k += 4) {
                    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 4));
                    const __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
                    // B0 B1 G0 G1 R0 R1 A0 A1, so one multiply-add weighs two pixels per channel.
                    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(lo, _mm_srli_si128(lo, 8)),
                                                            _mm_set1_epi32(w[k / 2])));
                    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(hi, _mm_srli_si128(hi, 8)),
                                                            _mm_set1_epi32(w[k / 2 + 1])));
                }
                if (k < taps) {
                    const __m128i lo = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k * 4)), zero);
                    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(lo, _mm_srli_si128(lo, 8)),
                                                            _mm_set1_epi32(w[k / 2])));
                }
                const __m128i words = _mm_packs_epi32(_mm_srai_epi32(sum, precision), zero);
                const int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(words, zero));
                std::memcpy(out + static_cast<size_t>(x) * 4, &pixel, 4);
            }
        }
#endif
        for (; x < outWidth; ++x) {
            const uint8_t* p = row + static_cast<size_t>(kernel.start[static_cast<size_t>(x)]) * 4;
            const int16_t* w = &kernel.weights[static_cast<size_t>(x) * static_cast<size_t>(taps)];
            for (int c = 0; c < 4; ++c) {
                int32_t sum = 1 << (precision - 1);
                for (int k = 0; k < taps; ++k) sum += w[k] * p[k * 4 + c];
                out[static_cast<size_t>(x) * 4 + static_cast<size_t>(c)] = clampByte(sum);
            }
        }
    }
}

namespace {

// A second thread for the halves of large images, started on first use and kept for the life of
// the process, so that a resample costs no thread start. One image at a time: a caller that
// finds it busy does all the work itself.
struct Helper {
    std::mutex busy;  // held by the caller whose halves the helper runs
    std::mutex lock;  // guards the fields below
    std::condition_variable wake;
    const std::function<void(int)>* work = nullptr;
    bool done = false;
};

}  // namespace

// The helper; null on a single processor or when no thread could be started. Never freed: its
// thread may still be waiting for work while the process exits.
static Helper* helper()
{
    static Helper* const started = []() -> Helper* {
        if (std::thread::hardware_concurrency() < 2) return nullptr;
        auto* h = new Helper;
        try {
            std::thread([h] {
                std::unique_lock guard(h->lock);
                while (true) {
                    h->wake.wait(guard, [h] { return h->work != nullptr; });
                    const std::function<void(int)>* work = h->work;
                    guard.unlock();
                    (*work)(1);
                    guard.lock();
                    h->work = nullptr;
                    h->done = true;
                    h->wake.notify_all();
                }
            }).detach();
        } catch (const std::system_error&) {
            delete h;
            return nullptr;
        }
        return h;
    }();
    return started;
}

// work(0) on this thread and work(1) on the helper, returning once both are done; both on this
// thread, one after the other, when the helper is missing or busy.
static void inHalves(const std::function<void(int)>& work, bool worthIt)
{
    Helper* h = worthIt ? helper() : nullptr;
    std::unique_lock<std::mutex> mine;
    if (h) mine = std::unique_lock(h->busy, std::try_to_lock);
    if (!h || !mine.owns_lock()) {
        work(0);
        work(1);
        return;
    }
    {
        std::lock_guard guard(h->lock);
        h->done = false;
        h->work = &work;
    }
    h->wake.notify_all();
    work(0);
    std::unique_lock guard(h->lock);
    h->wake.wait(guard, [h] { return h->done; });
}

PixelView pixelsOf(const platform::Image& image)
{
    if (image.width < 1 || image.height < 1 ||
        image.bgra.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return {};
    return {image.bgra.data(), image.width, image.height, static_cast<size_t>(image.width) * 4};
}

// Output rows are made in bands of this many, each band through both passes while its
// intermediate rows are still in the cache; it is also the JPEG encoder's row of blocks at 4:2:0.
static constexpr int bandRows = 16;

namespace {

// One scaling of a whole image, band by band, from whichever thread takes the next band.
struct Bands {
    PixelView from;
    int width = 0, height = 0;
    uint8_t* target = nullptr;
    size_t targetStride = 0;
    Kernel columns, rows;  // empty when that edge keeps its size
    RowWeights rowForms;
    int count = 0;
    std::atomic<int> next{0};
    std::unique_ptr<std::atomic<bool>[]> done;  // per band, set once its rows are in `target`
};

}  // namespace

static void prepareBands(Bands& bands, const PixelView& from, int width, int height, uint8_t* target, size_t targetStride)
{
    bands.from = from;
    bands.width = width;
    bands.height = height;
    bands.target = target;
    bands.targetStride = targetStride;
    if (height != from.height) bands.columns = makeKernel(from.height, height);
    if (width != from.width) {
        bands.rows = makeKernel(from.width, width);
        bands.rowForms = rowWeights(bands.rows, width);
    }
    bands.count = (height + bandRows - 1) / bandRows;
    bands.done.reset(new std::atomic<bool>[static_cast<size_t>(bands.count)]());
}

// Both passes for one band: columns first, so the costlier row pass runs over the fewer rows of
// a shrunk image. `scratch` holds the band's intermediate rows.
static void scaleBand(Bands& bands, int band, std::vector<uint8_t>& scratch)
{
    const PixelView& from = bands.from;
    const int first = band * bandRows, end = std::min(first + bandRows, bands.height);
    const size_t rowBytes = static_cast<size_t>(from.width) * 4;
    uint8_t* out = bands.target + static_cast<size_t>(first) * bands.targetStride;
    const uint8_t* rows = from.data + static_cast<size_t>(first) * from.stride;
    size_t rowsStride = from.stride;
    if (bands.columns.taps > 0) {
        // Without a row pass the columns go straight to the output.
        uint8_t* to = out;
        size_t toStride = bands.targetStride;
        if (bands.rows.taps > 0) {
            scratch.resize(rowBytes * bandRows);
            to = scratch.data();
            toStride = rowBytes;
        }
        resampleColumns(from.data, from.stride, rowBytes, bands.columns, first, end, to, toStride);
        rows = to;
        rowsStride = toStride;
    }
    if (bands.rows.taps > 0) {
        resampleRows(rows, rowsStride, end - first, bands.rows, bands.rowForms, bands.width, out, bands.targetStride);
    } else if (bands.columns.taps == 0) {
        for (int y = 0; y < end - first; ++y)
            std::memcpy(out + static_cast<size_t>(y) * bands.targetStride, rows + static_cast<size_t>(y) * rowsStride, rowBytes);
    }
    bands.done[static_cast<size_t>(band)].store(true, std::memory_order_release);
    bands.done[static_cast<size_t>(band)].notify_one();
}

// Scales bands until none is left to take.
static void scaleRemainingBands(Bands& bands)
{
    std::vector<uint8_t> scratch;
    for (int band; (band = bands.next.fetch_add(1)) < bands.count;) scaleBand(bands, band, scratch);
}

// Hands the bands to `use` top to bottom, each as soon as it is scaled, while this thread and the
// helper scale the rest: whatever `use` does overlaps with the scaling. False when `use` refused
// a band (the rest are not handed over).
static bool scaleInBands(Bands& bands, const std::function<bool(const uint8_t* rows, int count)>& use)
{
    const bool worthSplitting = static_cast<int64_t>(bands.width) * bands.height >= 256 * 256 && bands.count >= 2;
    bool accepted = true;
    inHalves([&](int half) {
        if (half == 1) {
            scaleRemainingBands(bands);
            return;
        }
        std::vector<uint8_t> scratch;
        for (int band = 0; band < bands.count && accepted; ++band) {
            std::atomic<bool>& ready = bands.done[static_cast<size_t>(band)];
            // Scaling a band of our own while the next one to hand over is not done yet.
            while (!ready.load(std::memory_order_acquire)) {
                const int mine = bands.next.fetch_add(1);
                if (mine < bands.count) scaleBand(bands, mine, scratch);
                else ready.wait(false, std::memory_order_acquire);
            }
            const int first = band * bandRows;
            accepted = use(bands.target + static_cast<size_t>(first) * bands.targetStride,
                           std::min(bandRows, bands.height - first));
        }
        // A refusal leaves bands untaken; they are scaled all the same, so the helper and this
        // thread agree on when the image is done.
        scaleRemainingBands(bands);
    }, worthSplitting);
    return accepted;
}

// Straight alpha is filtered premultiplied, or transparent pixels would bleed their colour.
static std::vector<uint8_t> premultiply(const PixelView& source)
{
    std::vector<uint8_t> premultiplied(static_cast<size_t>(source.width) * static_cast<size_t>(source.height) * 4);
    for (int y = 0; y < source.height; ++y) {
        const uint8_t* in = source.data + static_cast<size_t>(y) * source.stride;
        uint8_t* out = &premultiplied[static_cast<size_t>(y) * static_cast<size_t>(source.width) * 4];
        for (int x = 0; x < source.width * 4; x += 4) {
            const unsigned a = in[x + 3];
            for (int c = 0; c < 3; ++c) out[x + c] = static_cast<uint8_t>((in[x + c] * a + 127) / 255);
            out[x + 3] = static_cast<uint8_t>(a);
        }
    }
    return premultiplied;
}

static bool usable(const PixelView& source, int width, int height)
{
    return source.data && source.width >= 1 && source.height >= 1 && width >= 1 && height >= 1 &&
           source.stride >= static_cast<size_t>(source.width) * 4;
}

std::optional<platform::Image> resample(const PixelView& source, int width, int height, Alpha alpha)
{
    if (!usable(source, width, height)) return std::nullopt;
    std::vector<uint8_t> premultiplied;
    PixelView from = source;
    if (alpha == Alpha::straight) {
        premultiplied = premultiply(source);
        from = {premultiplied.data(), source.width, source.height, static_cast<size_t>(source.width) * 4};
    }

    platform::Image image;
    image.width = width;
    image.height = height;
    image.bgra.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    Bands bands;
    prepareBands(bands, from, width, height, image.bgra.data(), static_cast<size_t>(width) * 4);
    scaleInBands(bands, [](const uint8_t*, int) { return true; });

    uint8_t* p = image.bgra.data();
    const size_t bytes = image.bgra.size();
    if (alpha == Alpha::ignored) {
        for (size_t i = 3; i < bytes; i += 4) p[i] = 255;
    } else {
        for (size_t i = 0; i < bytes; i += 4) {
            const unsigned a = p[i + 3];
            for (int c = 0; c < 3; ++c)
                p[i + c] = a ? static_cast<uint8_t>((std::min<unsigned>(p[i + c], a) * 255 + a / 2) / a) : 0;
        }
    }
    return image;
}

std::optional<std::string> encodeScaledJpeg(const PixelView& source, int width, int height, double quality)
{
    if (!usable(source, width, height)) return std::nullopt;
    auto encoder = startJpeg(width, height, quality);
    if (!encoder) return std::nullopt;
    // Not zeroed: every byte is scaled before the encoder reads it.
    const size_t stride = static_cast<size_t>(width) * 4;
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[stride * static_cast<size_t>(height)]);
    if (!pixels) return std::nullopt;
    Bands bands;
    prepareBands(bands, source, width, height, pixels.get(), stride);
    if (!scaleInBands(bands, [&](const uint8_t* rows, int count) { return writeJpegRows(*encoder, rows, stride, count); }))
        return std::nullopt;
    return finishJpeg(*encoder);
}

}  // namespace codecs
