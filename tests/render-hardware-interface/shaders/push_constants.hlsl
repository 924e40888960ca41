// Copies the 32-byte push-constant range into the output buffer.
struct PushConstants {
    uint4 first;   // bytes 0-15
    uint4 second;  // bytes 16-31
};
[[vk::push_constant]] ConstantBuffer<PushConstants> constants;
[[vk::binding(0, 0)]] RWStructuredBuffer<uint4> outputs;

[numthreads(1, 1, 1)]
void main() {
    outputs[0] = constants.first;
    outputs[1] = constants.second;
}
