// Runs a fuzz target's entry point over files and folders of inputs, without
// libFuzzer: every build replays the committed corpus, so an input that once
// crashed a target keeps failing the suite until the fault is mended.
//
// Every path given must be read: a file that cannot be read, a path that does
// not exist or a folder without a single file fails the replay, so that a
// corpus moved or misnamed cannot pass as replayed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{

std::optional<std::vector<uint8_t>> readInput (const std::filesystem::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    if (! stream)
        return std::nullopt;
    std::vector<uint8_t> bytes { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
    if (stream.bad())
        return std::nullopt;
    return bytes;
}

// True when the file was read and the target took it.
bool replay (const std::filesystem::path& file)
{
    const auto bytes = readInput (file);
    if (! bytes)
    {
        std::fprintf (stderr, "%s: cannot be read\n", file.c_str());
        return false;
    }
    std::printf ("%s (%zu bytes)\n", file.c_str(), bytes->size());
    std::fflush (stdout); // the name stays on record if the target aborts
    return LLVMFuzzerTestOneInput (bytes->data(), bytes->size()) == 0;
}

// The inputs one argument names: the regular files in a folder, or a file.
// Empty when the path names neither.
std::vector<std::filesystem::path> inputsAt (const std::filesystem::path& path)
{
    std::error_code error;
    if (std::filesystem::is_directory (path, error))
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator (path, error))
            if (entry.is_regular_file (error))
                files.push_back (entry.path());
        return files;
    }
    if (std::filesystem::is_regular_file (path, error))
        return { path };
    return {};
}

} // namespace

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);

    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <corpus folder or input>...\n", argv[0]);
        return 1;
    }

    int replayed = 0, failed = 0;
    for (int i = 1; i < argc; ++i)
    {
        const auto inputs = inputsAt (argv[i]);
        if (inputs.empty())
        {
            std::fprintf (stderr, "%s: no input there (no such file, or a folder without files)\n", argv[i]);
            ++failed;
        }
        for (const auto& input : inputs)
            ++(replay (input) ? replayed : failed);
    }

    std::printf ("%d inputs replayed, %d failed\n", replayed, failed);
    return failed == 0 ? 0 : 1;
}
