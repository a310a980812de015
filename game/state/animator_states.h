#pragma once

// Names of the animator states and bools whose changes the front end shows as motion: scene code
// plays and sets them, the desktop app tells the front end which motion each one starts.
namespace game::anim {

// Panels closing: shrink and fade out.
inline constexpr const char* waitPanelClosingState = "WoodCancelDialog";
inline constexpr const char* confirmPanelCancelBool = "CancelState";
// Panels leaving: slide down and out.
inline constexpr const char* referralPanelCancelState = "NewMLMCancel";
inline constexpr const char* shopPanelCancelBool = "CancelAnim";
// Panels arriving: slide up into place.
inline constexpr const char* referralPanelStartState = "NewMLMStart";
inline constexpr const char* panelOpenBool = "FirstAnim";
// A cat's idle hop.
inline constexpr const char* catIdleState = "firstAnim";

} // namespace game::anim
