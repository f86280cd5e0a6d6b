#pragma once

// The texts hosts show for the plug-ins' parameters, written out by hand so
// that a test compares a format's texts with what users read rather than
// with the function the plug-in itself uses.
#include <initializer_list>
#include <vector>

namespace tavrel::test
{

// What a host shows for a value of a parameter, written out as the plug-in's
// users read it (the VST 2.4 build's display texts): every position of every
// toggle and choice, and values across the continuous ranges.
struct ShownText
{
    int index;
    float value;
    const char* text;
};

// The rows of one discrete parameter, its positions in order.
inline std::vector<ShownText> positionTexts (int index, std::initializer_list<const char*> texts)
{
    std::vector<ShownText> rows;
    const float steps = (float) texts.size() - 1.0f;
    float step = 0.0f;
    for (const char* text : texts)
        rows.push_back ({ index, step++ / steps, text });
    return rows;
}

inline std::vector<ShownText> joined (std::initializer_list<std::vector<ShownText>> parts)
{
    std::vector<ShownText> rows;
    for (const auto& part : parts)
        rows.insert (rows.end(), part.begin(), part.end());
    return rows;
}

inline const std::vector<ShownText> zintrakTexts = []
{
    auto rows = joined ({
        positionTexts (14, { "Bypass", "Backwards", "Random", "Skip 2nd", "Skip 3rd", "Skip 4th", "Skip 5th",
                             "Play 3rd", "Play 4th", "Play 5th", "Play 6th", "O:1243", "O:1233", "O:2134",
                             "Live Slices" }),
        positionTexts (15, { "1/2 bar", "1/4 bar", "1/8 bar", "1/16 bar", "1/32 bar" }),
        positionTexts (17, { "Off", "On" }),
        positionTexts (18, { "Off", "On" }),
        positionTexts (19, { "1 bar", "2 bar", "3 bar", "4 bar" }),
        { { 16, 0.0f, "-50 ms" }, { 16, 0.45f, "-5 ms" }, { 16, 0.5f, "0 ms" }, { 16, 0.62f, "+12 ms" },
          { 16, 1.0f, "+50 ms" } },
    });
    for (int toggle = 0; toggle < 14; ++toggle)
        rows = joined ({ rows, positionTexts (toggle, { "Off", "On" }) });
    return rows;
}();

inline const std::vector<ShownText> morluneTexts = joined ({
    positionTexts (0, { "Off", "On" }),
    positionTexts (1, { "Off", "On" }),
    positionTexts (2, { "Off", "On" }),
    positionTexts (3, { "Bypass", "Loop", "Alternating", "Tavrel Looper" }),
    positionTexts (7, { "1/1 bar", "1/2 bar", "1/4 bar", "1/8 bar", "1/16 bar", "1/32 bar", "1/64 bar" }),
    // "Start" and loop "Size" in eighths, the smallest loop 1 %; "Modulation"
    // off within its dead zone.
    { { 4, 0.0f, "0 %" }, { 4, 0.75f, "62 %" }, { 4, 1.0f, "87 %" },
      { 5, 0.0f, "1 %" }, { 5, 0.1f, "10 %" }, { 5, 0.5f, "50 %" }, { 5, 1.0f, "87 %" },
      { 6, 0.0f, "-100 %" }, { 6, 0.25f, "-50 %" }, { 6, 0.51f, "Off" }, { 6, 1.0f, "+100 %" },
      { 8, 0.0f, "-50 ms" }, { 8, 0.45f, "-5 ms" }, { 8, 0.62f, "+12 ms" }, { 8, 1.0f, "+50 ms" } },
});

} // namespace tavrel::test
