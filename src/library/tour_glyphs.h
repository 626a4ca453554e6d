#pragma once

namespace velnor::tour_glyph {

// Glyphs of the bundled "Material Icons" font that the tours and the home menu show.
inline constexpr char16_t wavingHand = 0xE766;
inline constexpr char16_t edit = 0xE3C9;
inline constexpr char16_t palette = 0xE40A;
inline constexpr char16_t colorize = 0xE3B8;  // the eyedropper
inline constexpr char16_t undo = 0xE166;
inline constexpr char16_t zoomIn = 0xE8FF;
inline constexpr char16_t autoFixHigh = 0xE663;  // the magic wand
inline constexpr char16_t pushPin = 0xF10D;
inline constexpr char16_t touchApp = 0xE913;
inline constexpr char16_t changeHistory = 0xE86B;  // the triangle
inline constexpr char16_t straighten = 0xE41C;     // the ruler
inline constexpr char16_t highlight = 0xE25F;      // the marker pen
inline constexpr char16_t menuBook = 0xEA19;
inline constexpr char16_t history = 0xE889;
inline constexpr char16_t gesture = 0xE155;  // the freehand loop
inline constexpr char16_t textFields = 0xE262;
inline constexpr char16_t functions = 0xE24A;  // the sigma
inline constexpr char16_t addPhotoAlternate = 0xE43E;
inline constexpr char16_t mic = 0xE029;
inline constexpr char16_t qrCode = 0xEF6B;
inline constexpr char16_t slideshow = 0xE41B;
inline constexpr char16_t settings = 0xE8B8;
inline constexpr char16_t share = 0xE80D;
inline constexpr char16_t cloud = 0xE2BD;
inline constexpr char16_t folderCopy = 0xEBBD;  // the stacked folders
inline constexpr char16_t language = 0xE894;    // the globe
inline constexpr char16_t checkCircleOutline = 0xE92D;
inline constexpr char16_t checkCircle = 0xE86C;
inline constexpr char16_t add = 0xE145;
inline constexpr char16_t search = 0xE8B6;
inline constexpr char16_t fileOpen = 0xEAF3;
inline constexpr char16_t balance = 0xEAF6;  // the scales
inline constexpr char16_t help = 0xE887;
inline constexpr char16_t refresh = 0xE5D5;
inline constexpr char16_t fileDownload = 0xE2C4;

}  // namespace velnor::tour_glyph
