// Loading a folder pack whose database lists many images, on the recording device: reading and
// parsing the database, walking the pack, resolving every listed path inside it and matching it
// against the filters.

#include "image_files.h"
#include "pack_files.h"
#include "recording_cache.h"

#include "tolvo/replacement_database.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tolvo_test;

void BM_LoadFolderPack(benchmark::State &state) {
    const size_t entries = size_t(state.range(0));
    ScratchFolder folder("tolvo-pack-benchmark");
    const Bytes image = makePNG(8, 8, 0, Bytes(64, 7));
    std::vector<DatabaseEntry> listed;
    for (size_t i = 0; i < entries; i++) {
        const std::string path = "textures/" + std::to_string(i % 100) + "/" + std::to_string(i);
        writeFile(folder / (path + ".png"), image);
        listed.push_back({Tolvo::hashToString(i + 1), path, "auto"});
    }
    std::string database = databaseText(listed);
    // As many filters as a database keeps, each tried on every path.
    std::string filters = ", \"operationFilters\": [";
    for (size_t i = 0; i < Tolvo::MaxReplacementFilters; i++) {
        filters += std::string(i ? "," : "") + "{\"wildcard\": \"textures/" + std::to_string(i) + "*/x*\", \"operation\": \"stream\"}";
    }
    database.insert(database.size() - 1, filters + "]");
    writeFile(folder / "tolvo.json", database);

    RecordingTextureCache recording;
    for (auto _ : state) {
        if (!recording.cache.loadReplacementFolder({folder.path(), ""})) {
            state.SkipWithError("the pack did not load");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(entries));
}
BENCHMARK(BM_LoadFolderPack)->Arg(32000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
