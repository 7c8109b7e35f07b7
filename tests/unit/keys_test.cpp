#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_main.h"
#include "platform/pc.h"
#include "screens/keys.h"
#include "tests/support/scripted_host.h"

namespace {

// Bytes that arrive at a given virtual time.
struct Arrival {
    std::string bytes;
    uint64_t atMs;
};

// Every code readKey delivers for the arrivals, until the caller goes quiet.
std::vector<KeyCode> readAll(ScriptedHost& host) {
    std::vector<KeyCode> codes;
    host.idleHangUpMs = 2000;
    host.call([&] {
        loadDoor();
        for (int quiet = 0; quiet < 60;) {
            KeyCode k = readKey();
            if (k != 0) {
                codes.push_back(k);
                quiet = 0;
            } else {
                waitTicks(1);
                ++quiet;
            }
        }
    });
    return codes;
}

TEST(KeyReader, DecodesWhatTerminalsSend) {
    struct Case {
        const char* what;
        std::vector<Arrival> arrivals;
        bool escapeExpected;
        std::vector<KeyCode> codes;
    } cases[] = {
        {"up", {{"\x1b[A", 0}}, true, {kKeyUp}},
        {"down", {{"\x1b[B", 0}}, true, {kKeyDown}},
        {"right", {{"\x1b[C", 0}}, true, {kKeyRight}},
        {"left", {{"\x1b[D", 0}}, true, {kKeyLeft}},
        {"home", {{"\x1b[H", 0}}, true, {kKeyHome}},
        {"end", {{"\x1b[K", 0}}, true, {kKeyEnd}},
        {"unknown final is three plain keys", {{"\x1b[Z", 0}}, true, {0x001B, 0x005B, 0x005A}},
        {"ESC then a letter", {{"\x1bx", 0}}, true, {0x001B, 0x0078}},
        {"lone ESC", {{"\x1b", 0}}, true, {0x001B}},
        {"ESC [ with nothing after", {{"\x1b[", 0}}, true, {0x001B, 0x005B}},
        {"rest of the sequence within 3 ticks", {{"\x1b", 0}, {"[A", 100}}, true, {kKeyUp}},
        {"final character within 3 ticks", {{"\x1b[", 0}, {"B", 100}}, true, {kKeyDown}},
        {"rest of the sequence too late", {{"\x1b", 0}, {"[A", 400}}, true, {0x001B, 0x005B, 0x0041}},
        {"ESC the host does not expect to start a sequence", {{"\x1b[A", 0}}, false, {0x001B, 0x005B, 0x0041}},
        {"high character not sign-extended", {{"\xe9", 0}}, true, {0x00E9}},
        {"Enter and a letter", {{"\ra", 0}}, true, {0x000D, 0x0061}},
        {"two sequences in a row", {{"\x1b[C\x1b[D\r", 0}}, true, {kKeyRight, kKeyLeft, kKeyEnter}},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        host.escapeExpected = c.escapeExpected;
        for (const auto& a : c.arrivals) host.keys(a.bytes, a.atMs);
        EXPECT_EQ(readAll(host), c.codes) << c.what;
    }
}

TEST(KeyReader, EscWithoutQueryReadsNothingMore) {
    ScriptedHost host;
    host.escapeExpected = false;
    host.keys("\x1b[A");
    host.call([] {
        loadDoor();
        EXPECT_EQ(readKey(), 0x001B);
    });
    EXPECT_EQ(host.script[0].text, "[A") << "nothing was read after the ESC";
}

TEST(KeyReader, HookKeysArriveInTheSameCall) {
    ScriptedHost host;
    host.hook = keyHook;  // as start-up installs it
    host.hookKey(kKeyRight);
    host.hookKey(0x3B00);  // F1: the host keeps it
    host.keys("x");
    EXPECT_EQ(readAll(host), (std::vector<KeyCode>{kKeyRight, 'x'}));
}

TEST(KeyHook, TakesItsElevenKeysOnly) {
    ScriptedHost host;
    host.call([] {
        loadDoor();
        const KeyCode taken[] = {kKeyTab, kKeyShiftTab, kKeyAltS, kKeyHome, kKeyUp, kKeyLeft,
                                 kKeyRight, kKeyEnd, kKeyDown, kKeyInsert, kKeyDelete};
        for (KeyCode k : taken) {
            EXPECT_EQ(keyHook(k), 1) << std::hex << k;
            EXPECT_EQ(popKey(), k);
        }
        for (KeyCode k : {0x3B00, 0x0061, 0x000D, 0x001B, 0x4900}) {
            EXPECT_EQ(keyHook(static_cast<uint16_t>(k)), 0) << std::hex << k;
        }
        EXPECT_EQ(popKey(), 0);
    });
}

TEST(KeyQueue, KeepsOrderAndDropsThe61st) {
    ScriptedHost host;
    host.call([] {
        loadDoor();
        EXPECT_EQ(popKey(), 0) << "empty at start";
        for (int i = 1; i <= 61; ++i) pushKey(static_cast<KeyCode>(i));
        for (int i = 1; i <= 60; ++i) EXPECT_EQ(popKey(), i);
        EXPECT_EQ(popKey(), 0) << "the 61st was dropped";
        EXPECT_EQ(popKey(), 0) << "and the queue stays empty";
        EXPECT_EQ(keyHook(kKeyUp), 1) << "a full queue still takes the key";
    });
}

TEST(WaitTicks, EndsAtTheThirdTickAndGivesUpTheProcessorMeanwhile) {
    ScriptedHost host;
    host.startMsOfDay = 10 * 3600 * 1000 + 7;
    uint32_t before = 0, after = 0;
    uint32_t releases = 0;
    host.call([&] {
        loadDoor();
        before = biosTickCount();
        uint32_t start = pcInterruptCount();
        waitTicks(3);
        releases = pcInterruptCount() - start;
        after = biosTickCount();
    });
    EXPECT_EQ(after, before + 3);
    EXPECT_GE(releases, 3u);
}

TEST(WaitTicks, EndsAcrossMidnight) {
    ScriptedHost host;
    host.startMsOfDay = 86400000 - 60;  // a tick before midnight
    uint32_t after = 0;
    host.call([&] {
        loadDoor();
        waitTicks(10);
        after = biosTickCount();
    });
    EXPECT_LT(after, 10u) << "the wait ended once the count went back to 0";
    EXPECT_LT(host.clockMs, 1000u);
}

}  // namespace
