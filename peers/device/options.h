// Command line of the device peer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "peers/device/test_pattern.h"

struct PeerOptions {
  std::string bindAddress = "127.0.0.1";
  bool allowNonLoopback = false;
  // Commands on stdin; the end of stdin ends the peer, so it never outlives whoever started it.
  bool stdinControl = false;
  bool nagle = false;  // leave Nagle's algorithm on for RTSP connections
  int rtspPort = 10000;
  int ctrlPort = 6000;
  int httpPort = 9080;
  int discoveryPort = 7678;
  std::string recordPath;  // JSON lines; empty: nothing recorded
  bool recordPictures = false;  // also one record per picture sent (for latency measurements)
  bool stampPictures = false;   // each picture carries its number in its pixels (picture_stamp.h)
  std::string dumpVideoPath;  // the H.264 sent, as an Annex B elementary stream; empty: none

  // Video
  bool videoPaused = false;  // no pictures until "video resume" on stdin
  // The stream's pictures have the player's landscape video area's shape (5:3), which the player
  // fills in either window shape; a portrait screen lies turned in them (test_pattern.h).
  int width = 1280;
  int height = 768;
  ScreenOrientation screen = ScreenOrientation::Landscape;
  int fps = 30;
  int videoBitrate = 2000000;
  int mtu = 1400;
  PatternStyle pictureStyle;  // colour matrix and range
  // Audio
  int audioRate = 48000;
  int audioChannels = 2;
  int toneHz = 1000;

  // Answers
  int linktestCode = 200;
  int usermsgCode = 200;
  std::string user;  // Digest authentication when both are set
  std::string password;
  std::string realm = "zorvane";
  std::vector<std::vector<uint8_t>> zvcmdOnPlay;  // payloads sent on the command subsession after PLAY

  // Misbehaviour of a hostile device, counted in pictures from each session's start (-1: never).
  int endlessFragmentAfter = -1;  // then one picture's FU-A fragments that never end, for ever
  int byeVideoAfter = -1;         // then an RTCP BYE for the video stream, which stops
  int byeAudioAfter = -1;         // then an RTCP BYE for the audio stream, which stops
  bool sendAfterBye = false;      // ... or goes on as if it had said nothing
  std::string videoControl = "trackID=1";  // the video stream's control path in the description

  // HTTP
  std::string clipboardText = "device clipboard";
  std::string menuState = "1";

  // Discovery
  std::string discoveryTag = "zorvane";
  std::string discoveryKey = "DEV-0001";
  std::string discoveryExtra;
};

// Fills *options from argv; false with the reason in *error (also for --help, with the usage).
bool ParsePeerOptions(int argc, char** argv, PeerOptions* options, std::string* error);
const char* PeerUsage();
// "landscape" or "portrait"; false for anything else.
bool ParseScreenOrientation(const std::string& text, ScreenOrientation* screen);
// "0010" -> {0x00, 0x10}; spaces allowed between bytes. False on odd length or a non-hex digit.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* bytes);
