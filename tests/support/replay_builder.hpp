// Builds replay files in memory, field by field, for tests, the fuzzing corpus and the demo.
// Defaults describe an ordinary unfinished race of 1234 frames with a 26-byte header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/replay_info.hpp"

namespace vrellix::testing {

struct ReplayBuilder {
    HeaderLayout layout = HeaderLayout::Header26;
    std::string playerCar = "FGTO";
    std::uint8_t playerColour = 0;
    std::uint8_t playerGear = 0;
    std::uint8_t opponent = 0;
    std::string opponentCar = "PC04";
    std::uint8_t opponentColour = 6;
    std::uint8_t opponentGear = 1;
    std::string trackName = "ROAD1"; // padded with zero bytes to 8
    std::uint16_t frameCount = 1234;
    bool finished = false;           // the last 20 frame bytes zero, the others not
    std::uint8_t movingFrame = 0x81; // the byte of every frame that is not a still one
    std::uint32_t trackSeed = 0;     // another seed gives another track block

    // The track block: bytes of every value, 0x80 and above included. Seeds differ already in
    // the first byte, so each of the first 256 gives a block of its own.
    static std::vector<std::uint8_t> trackBlock(std::uint32_t seed = 0) {
        std::vector<std::uint8_t> block(TRACK_BLOCK_SIZE);
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<std::uint8_t>(i * 7 + 3 + seed * (i % 251 + 1));
        }
        return block;
    }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> file;
        appendText(file, playerCar, 4);
        file.push_back(playerColour);
        file.push_back(playerGear);
        file.push_back(opponent);
        appendText(file, opponentCar, 4);
        file.push_back(opponentColour);
        file.push_back(opponentGear);
        appendText(file, trackName, 8);
        file.push_back(0); // byte 21 is not read
        if (layout == HeaderLayout::Header26) {
            appendCount(file, 20);
        }
        appendCount(file, frameCount);
        const std::vector<std::uint8_t> block = trackBlock(trackSeed);
        file.insert(file.end(), block.begin(), block.end());
        for (std::uint16_t frame = 0; frame < frameCount; ++frame) {
            const bool still = finished && frame + FINISH_TAIL_FRAMES >= frameCount;
            file.push_back(still ? 0 : movingFrame);
        }
        return file;
    }

private:
    static void appendText(std::vector<std::uint8_t>& file, const std::string& text,
                           std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            file.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
        }
    }

    static void appendCount(std::vector<std::uint8_t>& file, std::uint16_t count) {
        file.push_back(static_cast<std::uint8_t>(count & 0xFFU));
        file.push_back(static_cast<std::uint8_t>(count >> 8));
    }
};

// The bundled demo: a finished race of 3:35.25 on DEMO, the Ferrari GTO in Ferrari red (auto)
// against Helen Wheels in a dark red Porsche Carrera 4 (manual).
inline ReplayBuilder demoRace() {
    ReplayBuilder demo;
    demo.playerCar = "FGTO";
    demo.playerColour = 0;
    demo.playerGear = 1;
    demo.opponent = 5;
    demo.opponentCar = "PC04";
    demo.opponentColour = 6;
    demo.opponentGear = 0;
    demo.trackName = "DEMO";
    demo.frameCount = 3 * 1200 + 705 + 20; // 3:35.25 of racing, then the 20 still frames
    demo.finished = true;
    return demo;
}

} // namespace vrellix::testing
