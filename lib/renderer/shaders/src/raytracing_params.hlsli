#ifndef TOLVO_RAYTRACING_PARAMS_HLSLI
#define TOLVO_RAYTRACING_PARAMS_HLSLI

struct RaytracingParams {
    row_major float4x4 view;
    row_major float4x4 viewI;
    row_major float4x4 projection;
    row_major float4x4 projectionI;
    row_major float4x4 viewProj;
    row_major float4x4 prevViewProj;
    float4 cameraU;
    float4 cameraV;
    float4 cameraW;
    float4 viewport;
    float4 resolution;
    float4 ambientBaseColor;
    float4 ambientNoGIColor;
    float4 eyeLightDiffuseColor;
    float4 eyeLightSpecularColor;
    float2 pixelJitter;
    float fovRadians;
    float nearDist;
    float farDist;
    float giDiffuseStrength;
    float giBackgroundStrength;
    float motionBlurStrength;
    float tonemapExposure;
    float tonemapWhite;
    float tonemapBlack;
    uint diSamples;
    uint giSamples;
    uint diReproject;
    uint giReproject;
    uint binaryLockMask;
    uint maxLights;
    uint motionBlurSamples;
    uint lightsCount;
    uint interleavedRastersCount;
    int visualizationMode;
};

#endif
