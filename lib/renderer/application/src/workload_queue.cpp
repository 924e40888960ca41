#include "tolvo/workload_queue.h"

namespace Tolvo {

WorkloadQueue::WorkloadQueue() {
    for (Workload &workload : workloads) {
        workload.reset();
    }
}

void WorkloadQueue::waitForProcessed(uint64_t id) {
    std::unique_lock lock(processedMutex);
    processedCondition.wait(lock, [&] { return processedWorkloadId >= id || !running.load(); });
}

} // namespace Tolvo
