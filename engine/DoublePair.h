#pragma once

#include <cmath>
#include <cstdint>

// Two doubles worked on side by side, typically the two channels of a stereo pair: one SSE2 or NEON
// register where the compiler has vector extensions, two plain doubles elsewhere. Every operation is
// the element-wise IEEE one, so a pair gives bit for bit what two scalar computations give.
struct DoublePair
{
#if defined (__GNUC__)
    typedef double Vector __attribute__ ((vector_size (16)));
    typedef std::int64_t Bits __attribute__ ((vector_size (16)));

    Vector v;

    static DoublePair of (double a, double b) noexcept    { return { Vector { a, b } }; }
    static DoublePair both (double a) noexcept            { return { Vector { a, a } }; }
    double first() const noexcept                         { return v[0]; }
    double second() const noexcept                        { return v[1]; }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept   { return { a.v + b.v }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept   { return { a.v - b.v }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept   { return { a.v * b.v }; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept   { return { a.v / b.v }; }

    // Per element: replacement where |distance| < limit, else kept (a NaN distance keeps).
    static DoublePair replaceWhereWithin (DoublePair kept, DoublePair replacement,
                                          DoublePair distance, DoublePair limit) noexcept
    {
        const auto magnitude = (Vector) ((Bits) distance.v & Bits { INT64_MAX, INT64_MAX });
        const auto within = (Bits) (magnitude < limit.v);
        return { (Vector) ((within & (Bits) replacement.v) | (~within & (Bits) kept.v)) };
    }
#else
    double a, b;

    static DoublePair of (double x, double y) noexcept    { return { x, y }; }
    static DoublePair both (double x) noexcept            { return { x, x }; }
    double first() const noexcept                         { return a; }
    double second() const noexcept                        { return b; }

    friend DoublePair operator+ (DoublePair x, DoublePair y) noexcept   { return { x.a + y.a, x.b + y.b }; }
    friend DoublePair operator- (DoublePair x, DoublePair y) noexcept   { return { x.a - y.a, x.b - y.b }; }
    friend DoublePair operator* (DoublePair x, DoublePair y) noexcept   { return { x.a * y.a, x.b * y.b }; }
    friend DoublePair operator/ (DoublePair x, DoublePair y) noexcept   { return { x.a / y.a, x.b / y.b }; }

    static DoublePair replaceWhereWithin (DoublePair kept, DoublePair replacement,
                                          DoublePair distance, DoublePair limit) noexcept
    {
        return { std::abs (distance.a) < limit.a ? replacement.a : kept.a,
                 std::abs (distance.b) < limit.b ? replacement.b : kept.b };
    }
#endif
};
