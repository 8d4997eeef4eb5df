// Message numbers exchanged between the worker threads and the main window.
// A number means something only together with its receiver: 1082, for
// instance, ends the sound, MIDI and capture threads but is a character event
// for the plug-in thread. Every message carries two 32-bit integers, never a
// pointer.
#pragma once

#include <cstdint>
#include <string>

// The status-bar text of a failed post, for the senders that report one: the
// calling thread's last error, then 1444 (no such thread).
std::string PostFailedText();

// Main window (window messages).
inline constexpr uint32_t MM_JOY1BUTTONDOWN = 949; // wParam: button bits (1 button 1, 2 button 2)
inline constexpr uint32_t MM_JOY1BUTTONUP = 951;   // wParam: button-change bits (256 button 1)
inline constexpr uint32_t UM_WORD_SHOW = 1026;
inline constexpr uint32_t UM_WORD_HIDE = 1027;
inline constexpr uint32_t UM_WORD_NEXT = 1028;    // wParam: character index in the macro text
inline constexpr uint32_t UM_TEXT_SENT = 1029;    // sent, not posted: the keying thread waits
inline constexpr uint32_t UM_CHAR_SENT = 1032;    // advance the logo animation
inline constexpr uint32_t UM_CARET_POS = 1033;    // wParam: character index in the queued text
inline constexpr uint32_t UM_AUDIO_FAILED = 1074; // wParam: output device index, or -1 from capture

// Keying thread TManipThread, range 1024..1026.
inline constexpr uint32_t UM_MANIP_FIRST = 1024;
inline constexpr uint32_t UM_MANIP_LAST = 1026;
inline constexpr uint32_t UM_QUEUE_READY = 1025;
inline constexpr uint32_t UM_MANIP_WAKE = 1027; // outside the range on purpose: only wakes the wait

// Sound output thread TPaSndThread, range 1075..1089.
inline constexpr uint32_t UM_SND_FIRST = 1075;
inline constexpr uint32_t UM_SND_LAST = 1089;
inline constexpr uint32_t UM_SND_VOLUME = 1075;     // wParam: volume position 0..1000, 0 loudest
inline constexpr uint32_t UM_SND_PAN = 1076;        // wParam: pan -1000..1000 (continuous tone)
inline constexpr uint32_t UM_SND_PAN2 = 1077;       // wParam: pan -1000..1000 (dit, dah, voice)
inline constexpr uint32_t UM_SND_VOICE = 1078;      // wParam: character
inline constexpr uint32_t UM_SND_VOICE_INTL = 1079; // wParam: character
inline constexpr uint32_t UM_SND_KEYDOWN = 1080;    // wParam: element 1 dit, 2 dah; lParam: mode
inline constexpr uint32_t UM_SND_KEYUP = 1081;      // wParam: element; lParam: mode
inline constexpr uint32_t UM_SND_QUIT = 1082;
inline constexpr uint32_t UM_SND_TONE = 1083; // wParam: wpm; lParam: tone [Hz]
inline constexpr uint32_t UM_SND_CLOSE = 1086;
inline constexpr uint32_t UM_SND_REOPEN = 1087;
inline constexpr uint32_t UM_SND_STOP = 1088;
inline constexpr uint32_t UM_SND_START = 1089;

// Plug-in thread TthrdPlugin, range 1074..1124.
inline constexpr uint32_t UM_PLG_FIRST = 1074;
inline constexpr uint32_t UM_PLG_LAST = 1124;
inline constexpr uint32_t UM_PLG_INIT = 1074;
inline constexpr uint32_t UM_PLG_CLOSE = 1075;
inline constexpr uint32_t UM_PLG_KEYDOWN = 1076;    // as UM_SND_KEYDOWN
inline constexpr uint32_t UM_PLG_KEYUP = 1077;      // as UM_SND_KEYUP
inline constexpr uint32_t UM_PLG_PADDLE_DIT = 1078; // wParam: dit length [1/4 ms]
inline constexpr uint32_t UM_PLG_PADDLE_DAH = 1079; // wParam: dah length [1/4 ms]
inline constexpr uint32_t UM_PLG_AUTO_DIT = 1080;   // wParam: element length [1/2 ms]
inline constexpr uint32_t UM_PLG_AUTO_DAH = 1081;   // wParam: element length [1/2 ms]
inline constexpr uint32_t UM_PLG_CHAR = 1082;       // wParam: character
inline constexpr uint32_t UM_PLG_SILENCE = 1083;    // wParam: length [1/2 ms]
inline constexpr uint32_t UM_PLG_POSITION = 1084;   // taken and dropped
inline constexpr uint32_t UM_PLG_SPEED = 1085;      // wParam: wpm; lParam: tone [Hz]
inline constexpr uint32_t UM_PLG_KEY2_DIT = 1086;   // wParam: millisecond stamp
inline constexpr uint32_t UM_PLG_KEY2_DAH = 1087;   // wParam: millisecond stamp
inline constexpr uint32_t UM_PLG_SPEED_SET = 1088;  // wParam: wpm; lParam: tone [Hz]

// MIDI input thread TMidiInThrd, range 1082..1082.
inline constexpr uint32_t UM_MIDI_QUIT = 1082;

// Capture thread TSoundCapThread, range 1082..1085.
inline constexpr uint32_t UM_CAP_FIRST = 1082;
inline constexpr uint32_t UM_CAP_LAST = 1085;
inline constexpr uint32_t UM_CAP_QUIT = 1082;
inline constexpr uint32_t UM_CAP_STOP = 1084;
inline constexpr uint32_t UM_CAP_START = 1085;

// Decoder thread TVyrDecode, range 1026..1029.
inline constexpr uint32_t UM_DEC_FIRST = 1026;
inline constexpr uint32_t UM_DEC_LAST = 1029;
inline constexpr uint32_t UM_DEC_KEY = 1026;    // wParam: 1 key down, 0 key up
inline constexpr uint32_t UM_DEC_RECORD = 1027; // wParam: 1 start, 2 pause or resume, 0 stop
inline constexpr uint32_t UM_DEC_FLUSH = 1028;
inline constexpr uint32_t UM_DEC_MARKSPACE = 1029; // wParam: 1 mark, 0 space; lParam: length [1 ms blocks]
