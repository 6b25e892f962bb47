#include "Texture/TextureRenderer.h"

#include "Texture/SplitMix64.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LEAFSHADE_HAS_AVX2_KERNELS 1
#endif

// The fast renderer produces exactly the bytes of ScalarTextureRenderer, only
// with the work arranged differently:
// - each row is rendered completely (all octaves, weave, colour) while it sits
//   in a small row buffer, and chunks of rows are shared out to worker threads;
// - a lattice layer's pixel rows between two lattice rows only blend the same
//   two interpolated lattice rows, so those are computed once per lattice row;
// - the generator's state after n draws is seed + n·increment, so a thread draws
//   exactly the white noise and lattice values it needs, wherever they fall in
//   the sequence;
// - the weave's sines depend on x or y alone, so they come from one table;
// - the per-pixel loops run on vectors of 4 lanes, or 8 where the processor
//   has AVX2. Every lane performs the same single-precision operations in the
//   same order as the scalar code (the project never contracts a multiply and
//   an add), so the results are identical.

// Vectors wider than the baseline registers only ever live inside the AVX2
// kernels, where every helper is forced inline; no call passes one across the
// baseline calling convention the compiler warns about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace leafshade {

namespace {

// Colours and strengths of one configuration, for the colour kernels.
struct ColorParameters {
    float tintAlpha;
    float tint[3];
    float dark[3];
    float light[3];
    float darkStrength;
    float lightStrength;
};

#define LEAFSHADE_INLINE [[gnu::always_inline]] inline

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef int32_t Int8 __attribute__((vector_size(32)));
typedef uint32_t UInt4 __attribute__((vector_size(16)));
typedef uint32_t UInt8 __attribute__((vector_size(32)));

// GCC drops a vector_size that depends on a template parameter, so the lane
// types are spelled out once per width.
template<int laneCount> struct LaneTypes;
template<> struct LaneTypes<4> {
    using Float = Float4;
    using Int = Int4;
    using UInt = UInt4;
};
template<> struct LaneTypes<8> {
    using Float = Float8;
    using Int = Int8;
    using UInt = UInt8;
};

// Conversions truncating toward zero. Plain overloads, because GCC rejects
// __builtin_convertvector on vector types that depend on a template.
LEAFSHADE_INLINE Int4 truncateToInt(Float4 const& value) {
    return __builtin_convertvector(value, Int4);
}
LEAFSHADE_INLINE Int8 truncateToInt(Float8 const& value) {
    return __builtin_convertvector(value, Int8);
}
LEAFSHADE_INLINE Float4 toFloat(Int4 const& value) {
    return __builtin_convertvector(value, Float4);
}
LEAFSHADE_INLINE Float8 toFloat(Int8 const& value) {
    return __builtin_convertvector(value, Float8);
}

template<int laneCount> struct Lanes {
    using Float = typename LaneTypes<laneCount>::Float;
    using Int = typename LaneTypes<laneCount>::Int;
    using UInt = typename LaneTypes<laneCount>::UInt;

    LEAFSHADE_INLINE static Float splat(float value) { return Float{} + value; }

    LEAFSHADE_INLINE static Float load(float const* source) {
        Float lanes;
        __builtin_memcpy(&lanes, source, sizeof lanes);
        return lanes;
    }

    LEAFSHADE_INLINE static void store(float* destination, Float const& lanes) {
        __builtin_memcpy(destination, &lanes, sizeof lanes);
    }

    // accumulator += layer × weight, where layer = difference × blend + top.
    LEAFSHADE_INLINE static void addLayer(float* accumulator, float const* top, float const* difference,
                                          float blend, float weight, int64_t length) {
        Float const blendLanes = splat(blend);
        Float const weightLanes = splat(weight);
        for (int64_t x = 0; x < length; x += laneCount) {
            Float const layer = load(difference + x) * blendLanes + load(top + x);
            store(accumulator + x, layer * weightLanes + load(accumulator + x));
        }
    }

    LEAFSHADE_INLINE static void subtract(float* out, float const* minuend, float const* subtrahend,
                                          int64_t length) {
        for (int64_t x = 0; x < length; x += laneCount)
            store(out + x, load(minuend + x) - load(subtrahend + x));
    }

    LEAFSHADE_INLINE static void addWeave(float* accumulator, float const* sines, float rowSine,
                                          float amplitude, int64_t length) {
        Float const rowSineLanes = splat(rowSine);
        Float const amplitudeLanes = splat(amplitude);
        Float const zero = splat(0.0f);
        Float const one = splat(1.0f);
        for (int64_t x = 0; x < length; x += laneCount) {
            Float value = ((load(sines + x) + rowSineLanes) * 0.5f) * amplitudeLanes + load(accumulator + x);
            value = value >= zero ? value : zero; // NaN becomes 0
            value = value > one ? one : value;
            store(accumulator + x, value);
        }
    }

    // The rounding of TextureRenderer::premultipliedPixel: clamping first and
    // rounding halves away from zero afterwards gives the same byte as
    // rounding first, since the bounds are whole numbers. A value minus its
    // truncation is exact, so comparing that with 0.5 is exact too.
    LEAFSHADE_INLINE static UInt toBytes(Float const& unclamped) {
        Float const zero = splat(0.0f);
        Float const top = splat(255.0f);
        Float value = unclamped > zero ? unclamped : zero; // NaN becomes 0
        value = value < top ? value : top;
        Int const truncated = truncateToInt(value);
        Float const fraction = value - toFloat(truncated);
        // A true comparison is -1 in every bit.
        Int const rounded = truncated - (fraction >= splat(0.5f));
        UInt bytes;
        __builtin_memcpy(&bytes, &rounded, sizeof bytes);
        return bytes;
    }

    // TextureRenderer::premultipliedPixel over a row, each pixel's four bytes
    // packed in memory order.
    LEAFSHADE_INLINE static void colorize(float const* noise, uint32_t* pixels, int64_t length,
                                          ColorParameters const& c) {
        Float const one = splat(1.0f);
        Float const half = splat(0.5f);
        Float const zero = splat(0.0f);
        Float const tintAlpha = splat(c.tintAlpha);
        Float const darkStrength = splat(c.darkStrength);
        Float const lightStrength = splat(c.lightStrength);
        Float const tintRed = splat(c.tint[0]), tintGreen = splat(c.tint[1]), tintBlue = splat(c.tint[2]);
        Float const darkRed = splat(c.dark[0]), darkGreen = splat(c.dark[1]), darkBlue = splat(c.dark[2]);
        Float const lightRed = splat(c.light[0]), lightGreen = splat(c.light[1]),
                    lightBlue = splat(c.light[2]);
        Int const magnitudeMask = Int{} + 0x7fffffff;

        for (int64_t x = 0; x < length; x += laneCount) {
            Float const m = load(noise + x) - half;
            Int const isDark = m < zero;
            Int mBits;
            __builtin_memcpy(&mBits, &m, sizeof mBits);
            mBits &= magnitudeMask;
            Float magnitude;
            __builtin_memcpy(&magnitude, &mBits, sizeof magnitude);
            Float const doubled = magnitude * 2.0f;
            // std::min(doubled, 1.0f), NaN included.
            Float const capped = one < doubled ? one : doubled;
            Float const o = capped * (isDark ? darkStrength : lightStrength);
            Float const r = (one - o) * tintAlpha;
            UInt const red = toBytes((tintRed * r + (isDark ? darkRed : lightRed) * o) * 255.0f);
            UInt const green = toBytes((tintGreen * r + (isDark ? darkGreen : lightGreen) * o) * 255.0f);
            UInt const blue = toBytes((tintBlue * r + (isDark ? darkBlue : lightBlue) * o) * 255.0f);
            UInt const alpha = toBytes((o + r) * 255.0f);
            UInt packed;
            if constexpr (std::endian::native == std::endian::little)
                packed = red | green << 8 | blue << 16 | alpha << 24;
            else
                packed = red << 24 | green << 16 | blue << 8 | alpha;
            __builtin_memcpy(pixels + x, &packed, sizeof packed);
        }
    }
};

// Row lengths are padded to a whole number of the widest vectors; the padding
// is computed but never reaches the image.
constexpr int64_t widestLaneCount = 8;

int64_t paddedLength(int64_t size) {
    return (size + widestLaneCount - 1) / widestLaneCount * widestLaneCount;
}

// One lattice row blended across the pixel columns: for each column the
// lattice values either side of it and the smoothstep between them.
LEAFSHADE_INLINE void interpolateColumns(float* out, float const* latticeRow, int32_t const* column0,
                                         int32_t const* column1, float const* blend, int64_t begin,
                                         int64_t length) {
    for (int64_t x = begin; x < length; ++x) {
        float const left = latticeRow[column0[x]];
        float const right = latticeRow[column1[x]];
        out[x] = (right - left) * blend[x] + left;
    }
}

// White noise for one row: the draw for pixel x moves the generator from
// `stateBeforeRow` + x·increment on by one more increment.
LEAFSHADE_INLINE void addWhiteNoiseFrom(float* accumulator, uint64_t stateBeforeRow, float weight,
                                        int64_t begin, int64_t length) {
    uint64_t state = stateBeforeRow + static_cast<uint64_t>(begin) * SplitMix64::increment;
    for (int64_t x = begin; x < length; ++x) {
        state += SplitMix64::increment;
        float const layer = SplitMix64::unitFromOutput(SplitMix64::mix(state));
        accumulator[x] = layer * weight + accumulator[x];
    }
}

struct RowKernels {
    void (*addWhiteNoise)(float* accumulator, uint64_t stateBeforeRow, float weight, int64_t length);
    void (*interpolate)(float* out, float const* latticeRow, int32_t const* column0, int32_t const* column1,
                        float const* blend, int64_t length);
    void (*subtract)(float* out, float const* minuend, float const* subtrahend, int64_t length);
    void (*addLayer)(float* accumulator, float const* top, float const* difference, float blend, float weight,
                     int64_t length);
    void (*addWeave)(float* accumulator, float const* sines, float rowSine, float amplitude, int64_t length);
    void (*colorize)(float const* noise, uint32_t* pixels, int64_t length, ColorParameters const& colors);
};

RowKernels const baselineKernels{
    [](float* accumulator, uint64_t stateBeforeRow, float weight, int64_t length) {
        addWhiteNoiseFrom(accumulator, stateBeforeRow, weight, 0, length);
    },
    [](float* out, float const* latticeRow, int32_t const* column0, int32_t const* column1,
       float const* blend,
       int64_t length) { interpolateColumns(out, latticeRow, column0, column1, blend, 0, length); },
    [](float* out, float const* minuend, float const* subtrahend, int64_t length) {
        Lanes<4>::subtract(out, minuend, subtrahend, length);
    },
    [](float* accumulator, float const* top, float const* difference, float blend, float weight,
       int64_t length) { Lanes<4>::addLayer(accumulator, top, difference, blend, weight, length); },
    [](float* accumulator, float const* sines, float rowSine, float amplitude, int64_t length) {
        Lanes<4>::addWeave(accumulator, sines, rowSine, amplitude, length);
    },
    [](float const* noise, uint32_t* pixels, int64_t length, ColorParameters const& colors) {
        Lanes<4>::colorize(noise, pixels, length, colors);
    },
};

#ifdef LEAFSHADE_HAS_AVX2_KERNELS

// The low 64 bits of each lane times a constant, from 32-bit multiplies:
// AVX2 has no 64-bit multiply.
[[gnu::target("avx2")]] LEAFSHADE_INLINE __m256i multiplyLow64(__m256i value, uint64_t constant) {
    __m256i const constantLow = _mm256_set1_epi64x(static_cast<long long>(constant & 0xffffffffu));
    __m256i const constantHigh = _mm256_set1_epi64x(static_cast<long long>(constant >> 32));
    __m256i const cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(value, 32), constantLow),
                                           _mm256_mul_epu32(value, constantHigh));
    return _mm256_add_epi64(_mm256_mul_epu32(value, constantLow), _mm256_slli_epi64(cross, 32));
}

// SplitMix64::mix on four states at once, shifted down to the 24 bits the
// unit draw keeps.
[[gnu::target("avx2")]] LEAFSHADE_INLINE __m256i mixToTop24Bits(__m256i z) {
    z = multiplyLow64(_mm256_xor_si256(z, _mm256_srli_epi64(z, 30)), 0xBF58476D1CE4E5B9ull);
    z = multiplyLow64(_mm256_xor_si256(z, _mm256_srli_epi64(z, 27)), 0x94D049BB133111EBull);
    return _mm256_srli_epi64(_mm256_xor_si256(z, _mm256_srli_epi64(z, 31)), 40);
}

[[gnu::target("avx2")]] void addWhiteNoiseAvx2(float* accumulator, uint64_t stateBeforeRow, float weight,
                                               int64_t length) {
    auto const lane = [&](uint64_t draw) {
        return static_cast<long long>(stateBeforeRow + draw * SplitMix64::increment);
    };
    // States after the first to fourth and fifth to eighth draw of a group.
    __m256i first = _mm256_set_epi64x(lane(4), lane(3), lane(2), lane(1));
    __m256i second = _mm256_set_epi64x(lane(8), lane(7), lane(6), lane(5));
    __m256i const step = _mm256_set1_epi64x(static_cast<long long>(8 * SplitMix64::increment));
    __m256i const lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    __m256 const unit = _mm256_set1_ps(0x1p-24f);
    __m256 const weightLanes = _mm256_set1_ps(weight);
    int64_t x = 0;
    for (; x + 8 <= length; x += 8) {
        // Each 64-bit lane now holds fewer than 24 bits: gather the low halves
        // into eight 32-bit lanes, whose conversion to float is exact.
        __m128i const low =
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(mixToTop24Bits(first), lowHalves));
        __m128i const high =
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(mixToTop24Bits(second), lowHalves));
        __m256 const layer = _mm256_mul_ps(
            _mm256_cvtepi32_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1)), unit);
        _mm256_storeu_ps(accumulator + x,
                         _mm256_add_ps(_mm256_mul_ps(layer, weightLanes), _mm256_loadu_ps(accumulator + x)));
        first = _mm256_add_epi64(first, step);
        second = _mm256_add_epi64(second, step);
    }
    addWhiteNoiseFrom(accumulator, stateBeforeRow, weight, x, length);
}

[[gnu::target("avx2")]] void interpolateAvx2(float* out, float const* latticeRow, int32_t const* column0,
                                             int32_t const* column1, float const* blend, int64_t length) {
    int64_t x = 0;
    __m256i const beyondSeven = _mm256_set1_epi32(~7);
    for (; x + 8 <= length; x += 8) {
        __m256i const index0 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(column0 + x));
        __m256i const offsets = _mm256_sub_epi32(index0, _mm256_set1_epi32(column0[x]));
        __m256 left, right;
        if (_mm256_testz_si256(offsets, beyondSeven)) {
            // All eight columns lie within eight lattice points of the first:
            // shuffle them out of two plain loads. The value after the last
            // lattice point repeats the first one, just as column1 wraps.
            left = _mm256_permutevar8x32_ps(_mm256_loadu_ps(latticeRow + column0[x]), offsets);
            right = _mm256_permutevar8x32_ps(_mm256_loadu_ps(latticeRow + column0[x] + 1), offsets);
        } else {
            __m256i const index1 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(column1 + x));
            left = _mm256_i32gather_ps(latticeRow, index0, 4);
            right = _mm256_i32gather_ps(latticeRow, index1, 4);
        }
        __m256 const blended = _mm256_mul_ps(_mm256_sub_ps(right, left), _mm256_loadu_ps(blend + x));
        _mm256_storeu_ps(out + x, _mm256_add_ps(blended, left));
    }
    interpolateColumns(out, latticeRow, column0, column1, blend, x, length);
}

[[gnu::target("avx2")]] void subtractAvx2(float* out, float const* minuend, float const* subtrahend,
                                          int64_t length) {
    Lanes<8>::subtract(out, minuend, subtrahend, length);
}

[[gnu::target("avx2")]] void addLayerAvx2(float* accumulator, float const* top, float const* difference,
                                          float blend, float weight, int64_t length) {
    Lanes<8>::addLayer(accumulator, top, difference, blend, weight, length);
}

[[gnu::target("avx2")]] void addWeaveAvx2(float* accumulator, float const* sines, float rowSine,
                                          float amplitude, int64_t length) {
    Lanes<8>::addWeave(accumulator, sines, rowSine, amplitude, length);
}

[[gnu::target("avx2")]] void colorizeAvx2(float const* noise, uint32_t* pixels, int64_t length,
                                          ColorParameters const& colors) {
    Lanes<8>::colorize(noise, pixels, length, colors);
}

RowKernels const avx2Kernels{addWhiteNoiseAvx2, interpolateAvx2, subtractAvx2,
                             addLayerAvx2,      addWeaveAvx2,    colorizeAvx2};
#endif

RowKernels const& rowKernels(VectorInstructions instructions) {
#ifdef LEAFSHADE_HAS_AVX2_KERNELS
    static bool const hasAvx2 = __builtin_cpu_supports("avx2");
    if (instructions == VectorInstructions::widestAvailable && hasAvx2)
        return avx2Kernels;
#else
    (void)instructions;
#endif
    return baselineKernels;
}

// What every row renderer needs to know about one octave.
struct OctavePlan {
    float weight{};
    int64_t cell{};
    int64_t latticeEdge{};
    // Generator state before the octave's first draw.
    uint64_t firstState{};
    // Per column: the lattice columns to blend and the smoothstep between them.
    std::vector<int32_t> column0;
    std::vector<int32_t> column1;
    std::vector<float> columnBlend;

    bool isWhiteNoise() const { return cell <= 1; }

    // The value of the draw with this index within the octave.
    float draw(uint64_t index) const {
        return SplitMix64::unitFromOutput(SplitMix64::mix(firstState + (index + 1) * SplitMix64::increment));
    }
};

struct LatticeAxis {
    int64_t index0;
    int64_t index1;
    float blend;
};

// The lattice coordinates of pixel row or column `position`, exactly as the
// scalar renderer derives them.
LatticeAxis latticeAxis(int64_t position, int64_t cell, int64_t latticeEdge) {
    float const f = static_cast<float>(position) / static_cast<float>(cell);
    int64_t const index0 = static_cast<int64_t>(f) % latticeEdge;
    float const t = f - std::floor(f);
    return {index0, (index0 + 1) % latticeEdge, (3.0f - (t + t)) * (t * t)};
}

struct TilePlan {
    int64_t size{};
    int64_t padded{};
    std::vector<OctavePlan> octaves;
    bool hasWeave{};
    float weaveAmplitude{};
    // sin(i × f) for every row and column index.
    std::vector<float> weaveSines;
    ColorParameters colors{};
    RowKernels const* kernels{};
};

TilePlan makePlan(int64_t size, double scale, TextureRenderingInputs const& configuration, uint64_t seed) {
    TilePlan plan;
    plan.size = size;
    plan.padded = paddedLength(size);

    float const total = TextureMath::totalWeight(configuration.octaves);

    SplitMix64 generator(seed);
    for (auto const& octave : configuration.octaves) {
        OctavePlan octavePlan;
        octavePlan.weight = octave.weight / total;
        octavePlan.cell = TextureMath::pixelCell(octave.cell, scale);
        octavePlan.firstState = generator.state();
        if (octavePlan.isWhiteNoise()) {
            generator.skip(static_cast<uint64_t>(size * size));
        } else {
            int64_t const b = TextureMath::latticeSize(size, octavePlan.cell);
            octavePlan.latticeEdge = b;
            generator.skip(static_cast<uint64_t>(b * b));
            // Padded like the rows; the padding reads lattice column 0.
            octavePlan.column0.assign(static_cast<size_t>(plan.padded), 0);
            octavePlan.column1.assign(static_cast<size_t>(plan.padded), 0);
            octavePlan.columnBlend.assign(static_cast<size_t>(plan.padded), 0.0f);
            for (int64_t x = 0; x < size; ++x) {
                auto const axis = latticeAxis(x, octavePlan.cell, b);
                // A lattice edge is at most half the tile edge, itself clamped to
                // maximumTileSize, so the indices fit.
                octavePlan.column0[static_cast<size_t>(x)] = static_cast<int32_t>(axis.index0);
                octavePlan.column1[static_cast<size_t>(x)] = static_cast<int32_t>(axis.index1);
                octavePlan.columnBlend[static_cast<size_t>(x)] = axis.blend;
            }
        }
        plan.octaves.push_back(std::move(octavePlan));
    }

    if (configuration.weave) {
        plan.hasWeave = true;
        plan.weaveAmplitude = configuration.weave->amplitude;
        float const f = TextureMath::weaveFrequency(size, scale, configuration.weave->period);
        plan.weaveSines.assign(static_cast<size_t>(plan.padded), 0.0f);
        for (int64_t i = 0; i < size; ++i)
            plan.weaveSines[static_cast<size_t>(i)] = std::sin(static_cast<float>(i) * f);
    }

    auto const& tint = configuration.tint;
    auto const& dark = configuration.darkColor;
    auto const& light = configuration.lightColor;
    plan.colors = {
        .tintAlpha = configuration.tintAlpha,
        .tint = {tint.red, tint.green, tint.blue},
        .dark = {dark.red, dark.green, dark.blue},
        .light = {light.red, light.green, light.blue},
        .darkStrength = configuration.darkStrength,
        .lightStrength = configuration.lightStrength,
    };
    return plan;
}

// One octave's two interpolated lattice rows around the current pixel row,
// kept while consecutive pixel rows fall between the same lattice rows.
struct LatticeRows {
    int64_t row0{-1};
    int64_t row1{-1};
    std::vector<float> top;
    std::vector<float> bottom;
    std::vector<float> difference;
};

class RowRenderer {
public:
    explicit RowRenderer(TilePlan const& plan)
        : m_plan(plan)
        , m_accumulator(static_cast<size_t>(plan.padded))
        , m_pixels(static_cast<size_t>(plan.padded))
        , m_rows(plan.octaves.size()) {
        int64_t widestLattice = 0;
        for (size_t k = 0; k < plan.octaves.size(); ++k) {
            if (plan.octaves[k].isWhiteNoise())
                continue;
            widestLattice = std::max(widestLattice, plan.octaves[k].latticeEdge);
            m_rows[k].top.assign(static_cast<size_t>(plan.padded), 0.0f);
            m_rows[k].bottom.assign(static_cast<size_t>(plan.padded), 0.0f);
            m_rows[k].difference.assign(static_cast<size_t>(plan.padded), 0.0f);
        }
        // One lattice row, the wrapped first point after it, and room for the
        // vector kernels to read a whole vector past any point.
        m_latticeRow.assign(static_cast<size_t>(widestLattice + 1 + widestLaneCount), 0.0f);
    }

    void render(int64_t firstRow, int64_t endRow, uint8_t* image) {
        for (int64_t y = firstRow; y < endRow; ++y)
            renderRow(y, image + y * m_plan.size * 4);
    }

private:
    void renderRow(int64_t y, uint8_t* destination) {
        int64_t const padded = m_plan.padded;
        auto const& kernels = *m_plan.kernels;
        std::fill(m_accumulator.begin(), m_accumulator.end(), 0.0f);

        for (size_t k = 0; k < m_plan.octaves.size(); ++k) {
            auto const& octave = m_plan.octaves[k];
            if (octave.isWhiteNoise()) {
                addWhiteNoise(octave, y);
                continue;
            }
            auto const axis = latticeAxis(y, octave.cell, octave.latticeEdge);
            auto& rows = m_rows[k];
            updateLatticeRows(octave, axis, rows);
            kernels.addLayer(m_accumulator.data(), rows.top.data(), rows.difference.data(), axis.blend,
                             octave.weight, padded);
        }

        if (m_plan.hasWeave) {
            kernels.addWeave(m_accumulator.data(), m_plan.weaveSines.data(),
                             m_plan.weaveSines[static_cast<size_t>(y)], m_plan.weaveAmplitude, padded);
        }

        kernels.colorize(m_accumulator.data(), m_pixels.data(), padded, m_plan.colors);
        std::memcpy(destination, m_pixels.data(), static_cast<size_t>(m_plan.size) * 4);
    }

    void addWhiteNoise(OctavePlan const& octave, int64_t y) {
        // Row y starts after y·size draws of the octave. The padding columns
        // take the draws that follow; their values never reach the image.
        uint64_t const stateBeforeRow =
            octave.firstState + static_cast<uint64_t>(y * m_plan.size) * SplitMix64::increment;
        m_plan.kernels->addWhiteNoise(m_accumulator.data(), stateBeforeRow, octave.weight, m_plan.padded);
    }

    void interpolateLatticeRow(OctavePlan const& octave, int64_t latticeRow, std::vector<float>& out) {
        int64_t const b = octave.latticeEdge;
        float* row = m_latticeRow.data();
        for (int64_t column = 0; column < b; ++column)
            row[column] = octave.draw(static_cast<uint64_t>(latticeRow * b + column));
        row[b] = row[0];
        m_plan.kernels->interpolate(out.data(), row, octave.column0.data(), octave.column1.data(),
                                    octave.columnBlend.data(), m_plan.padded);
    }

    void updateLatticeRows(OctavePlan const& octave, LatticeAxis const& axis, LatticeRows& rows) {
        if (rows.row0 == axis.index0 && rows.row1 == axis.index1)
            return;
        // Moving down one lattice row: the old bottom row becomes the top one.
        if (rows.row1 == axis.index0)
            std::swap(rows.top, rows.bottom);
        else
            interpolateLatticeRow(octave, axis.index0, rows.top);
        interpolateLatticeRow(octave, axis.index1, rows.bottom);
        rows.row0 = axis.index0;
        rows.row1 = axis.index1;
        m_plan.kernels->subtract(rows.difference.data(), rows.bottom.data(), rows.top.data(), m_plan.padded);
    }

    TilePlan const& m_plan;
    std::vector<float> m_accumulator;
    std::vector<uint32_t> m_pixels;
    std::vector<LatticeRows> m_rows;
    std::vector<float> m_latticeRow;
};

// Rows are handed out in chunks from a shared counter rather than as fixed
// bands: when the machine is busy and a worker starts late, the calling
// thread simply takes more chunks instead of waiting for it.
constexpr int64_t rowsPerChunk = 32;
constexpr unsigned maximumThreads = 8;

unsigned threadCount(int64_t chunks) {
    unsigned const cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<int64_t>({cores, maximumThreads, chunks}));
}

} // namespace

std::shared_ptr<const TileImage> TextureRenderer::renderTile(std::optional<uint64_t> seed,
                                                             TextureRenderingInputs const& configuration,
                                                             double scale) {
    return renderTile(seed, configuration, scale, VectorInstructions::widestAvailable);
}

std::shared_ptr<const TileImage> TextureRenderer::renderTile(std::optional<uint64_t> seed,
                                                             TextureRenderingInputs const& configuration,
                                                             double scale, VectorInstructions instructions) {
    int64_t const size = std::min(tileSize(scale), maximumTileSize);
    uint64_t const seedValue = seed.value_or(stableSeed(configuration.seedID));
    TilePlan plan = makePlan(size, TextureMath::noiseScale(scale), configuration, seedValue);
    plan.kernels = &rowKernels(instructions);

    auto image = std::make_shared<TileImage>();
    image->size = size;
    image->colorSpace = ColorSpace::sRGB;
    image->premultipliedRGBA.assign(static_cast<size_t>(size * size * 4), 0);
    uint8_t* pixels = image->premultipliedRGBA.data();

    int64_t const chunks = (size + rowsPerChunk - 1) / rowsPerChunk;
    unsigned const threads = threadCount(chunks);
    // Built here so that running out of memory throws to the caller rather
    // than inside a worker.
    std::vector<RowRenderer> renderers;
    renderers.reserve(threads);
    for (unsigned thread = 0; thread < threads; ++thread)
        renderers.emplace_back(plan);

    std::atomic<int64_t> nextChunk{0};
    auto const renderChunks = [&](RowRenderer& renderer) {
        for (int64_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed); chunk < chunks;
             chunk = nextChunk.fetch_add(1, std::memory_order_relaxed)) {
            renderer.render(chunk * rowsPerChunk, std::min(size, (chunk + 1) * rowsPerChunk), pixels);
        }
    };
    std::vector<std::jthread> workers;
    for (unsigned thread = 1; thread < threads; ++thread) {
        try {
            workers.emplace_back([&, thread] { renderChunks(renderers[thread]); });
        } catch (std::system_error const&) {
            // No thread to spare; the calling thread renders whatever is left.
            break;
        }
    }
    renderChunks(renderers[0]);
    workers.clear(); // joins: every row is written once this returns

    TextureMath::enforceMatchingEdges(image->premultipliedRGBA, size);
    return image;
}

} // namespace leafshade
