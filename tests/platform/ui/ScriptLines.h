// A line in each script people write in daily use, with the face of the interface's font set
// that draws its letters under "Helvetica Neue" (Nimbus Sans, whose own letters cover Latin,
// Greek and Cyrillic). The letters only: spaces and punctuation stay in Nimbus Sans.
#pragma once

#include <vector>

namespace vltest::ui {

struct ScriptLine {
    const char* script;
    const char* text;
    const char* face;
    bool drewBefore;  // drawn by the faces the interface had before the scripts of Asia came
};

inline const std::vector<ScriptLine>& scriptLines() {
    static const std::vector<ScriptLine> lines = {
        {"Latin", "The fog sat low over the water", "Nimbus Sans", true},
        {"Cyrillic", "Сегодня хороший день", "Nimbus Sans", true},
        {"Greek", "Σήμερα είναι καλή μέρα", "Nimbus Sans", true},
        {"Arabic", "اليوم يوم جميل", "DejaVu Sans", true},
        {"Hebrew", "היום יום יפה", "DejaVu Sans", true},
        {"Japanese", "今日はいい天気です", "Droid Sans Fallback", true},
        {"Chinese", "今天天气很好", "Droid Sans Fallback", true},
        {"emoji", "😀🌊🏠", "Noto Color Emoji", true},
        {"Korean", "오늘은 좋은 날이에요", "Guseul", false},
        {"Thai", "วันนี้อากาศดีมาก", "Loma", false},
        {"Devanagari", "आज का दिन अच्छा है", "Lohit Devanagari", false},
        {"Bengali", "আজ দিনটা ভালো", "Lohit Bengali", false},
        {"Gurmukhi", "ਅੱਜ ਦਿਨ ਵਧੀਆ ਹੈ", "Lohit Gurmukhi", false},
        {"Gujarati", "આજનો દિવસ સારો છે", "Lohit Gujarati", false},
        {"Odia", "ଆଜି ଭଲ ଦିନ", "Lohit Odia", false},
        {"Tamil", "இன்று நல்ல நாள்", "Lohit Tamil", false},
        {"Telugu", "ఈ రోజు మంచి రోజు", "Lohit Telugu", false},
        {"Kannada", "ಇಂದು ಒಳ್ಳೆಯ ದಿನ", "Lohit Kannada", false},
        {"Malayalam", "ഇന്ന് നല്ല ദിവസമാണ്", "Lohit Malayalam", false},
        {"Sinhala", "අද හොඳ දවසක්", "LKLUG", false},
        {"Khmer", "ថ្ងៃនេះជាថ្ងៃល្អ", "Khmer OS", false},
        {"Myanmar", "ဒီနေ့ နေ့ကောင်းပါ", "Padauk", false},
        {"Ethiopic", "ዛሬ ጥሩ ቀን ነው", "Abyssinica SIL", false},
        {"Tibetan", "དེ་རིང་ཉིན་མོ་བཟང་པོ་རེད", "DDC Uchen", false},
    };
    return lines;
}

}  // namespace vltest::ui
