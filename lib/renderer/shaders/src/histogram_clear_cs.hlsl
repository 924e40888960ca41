RWByteAddressBuffer LuminanceHistogram : register(u0, space0);

// One group clears the 64 bins.
[numthreads(8, 8, 1)]
void CSMain(uint i : SV_GroupIndex) {
    LuminanceHistogram.Store(i * 4, 0);
}
