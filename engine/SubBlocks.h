#pragma once

// "Hammer" cuts a host block into short sub-blocks, each a complete pass of the chain, so that
// the chain's block-rate updates (ramps, drift, meters) happen more often.
namespace SubBlocks
{
    // Sub-block length for a block of n samples at a "Hammer" setting; n itself when Hammer is off.
    inline int sizeFor (int n, float hammer) noexcept
    {
        if (! (hammer > 0.0f))
            return n;

        if (n < 128)
            return 32;

        const bool one = hammer == 1.0f;
        const bool two = hammer == 2.0f;

        if (! one && ! two)
            return n;

        if (n < 256)   return one ? 64 : 32;
        if (n < 1024)  return one ? 128 : 64;
        return one ? 512 : 128;
    }

    // Calls chunk (start, length) for every sub-block of a block of n samples, in order.
    template <typename Chunk>
    void forEach (int n, float hammer, Chunk&& chunk)
    {
        if (n <= 0)
            return;

        const int size = sizeFor (n, hammer);

        for (int start = 0; start < n; start += size)
            chunk (start, n - start < size ? n - start : size);
    }
}
