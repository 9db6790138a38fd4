// Sound on the five channels, and the cabinet's options.
#include "machine/reel_controller.h"
#include "record/record.h"

namespace pf {

// The five playSound variants all end here and differ only in the channel they pass. The asset
// name is built in the shared sound_asset, so "click" becomes "Sounds/click" and each call
// overwrites the name before it.
void ReelController::play_on(int ch, std::string_view name) {
  AudioChannel& c = scene.channel(ch);
  // The sound becomes current even when sound is off.
  sound_asset.assign("Sounds/");
  sound_asset += name;
  c.set_sound(sound_asset);
  // Set on every call, so looping is true on the loop channel and false on the other four.
  c.set_loop(ch == kLoopChannel);
  // The pitch is read at the moment of the call, so reelpitch must be set before playSoundReel.
  if (ch == kReelStopChannel) c.set_pitch(reelpitch);
  if (sound_status == "on") c.play();
}

void ReelController::playSound(std::string_view name) { play_on(kEffectsChannel, name); }
void ReelController::playSound2(std::string_view name) { play_on(kButtonChannel, name); }
void ReelController::playSoundVoice(std::string_view name) { play_on(kVoiceChannel, name); }
void ReelController::playSoundLoop(std::string_view name) { play_on(kLoopChannel, name); }
void ReelController::playSoundReel(std::string_view name) { play_on(kReelStopChannel, name); }

// The click is requested while sound_status still has its old value, so turning sound on from
// "off" makes no click. The status is set before save_key, which is handed the field's address.
void ReelController::menu_sound_on() {
  playSound("click");
  soundonbutton.set_sprite("on_active");
  soundoffbutton.set_sprite("off_deactive");
  sound_status = "on";
  record::save_key("sound_status", &sound_status, scene.store());
}

// Here the order lets the click be heard: play_on still sees "on", and the status turns "off" only
// afterwards.
void ReelController::menu_sound_off() {
  playSound("click");
  soundonbutton.set_sprite("on_deactive");
  soundoffbutton.set_sprite("off_active");
  sound_status = "off";
  record::save_key("sound_status", &sound_status, scene.store());
}

void ReelController::menu_vibrate_on() {
  playSound("click");
  vibrateonbutton.set_sprite("on_active");
  vibrateoffbutton.set_sprite("off_deactive");
  vibrate_status = "on";
  record::save_key("vibrate_status", &vibrate_status, scene.store());
}

void ReelController::menu_vibrate_off() {
  playSound("click");
  vibrateonbutton.set_sprite("on_deactive");
  vibrateoffbutton.set_sprite("off_active");
  vibrate_status = "off";
  record::save_key("vibrate_status", &vibrate_status, scene.store());
}

// The currency buttons, the reel artwork and the paytable picture of the
// chosen currency; any other value changes none of them.
void ReelController::show_currency() {
  // One row per currency: the name to match, a sprite for each of the three buttons, the strip
  // shared by all three reels, and the paytable.
  struct Look {
    const char* name;
    const char *gbp, *usd, *eur, *strip, *table;
  };
  static constexpr Look kLooks[] = {
      {"gbp", "gbp_on", "usd_off", "eur_off", "MASTER_GBP", "wins_gbp"},
      {"usd", "gbp_off", "usd_on", "eur_off", "MASTER_USD", "wins_usd"},
      {"eur", "gbp_off", "usd_off", "eur_on", "MASTER_EUR", "wins_eur"},
  };
  for (const Look& l : kLooks) {
    if (currency_selection != l.name) continue;
    gbpbutton.set_sprite(l.gbp);
    usdbutton.set_sprite(l.usd);
    eurbutton.set_sprite(l.eur);
    Reel1Image.set_sprite(l.strip);
    Reel2Image.set_sprite(l.strip);
    Reel3Image.set_sprite(l.strip);
    wintable.set_sprite(l.table);
  }
}

// The selection must change first, because show_currency and update_display both read it.
// update_display compares the currency as well as the text, so going from "gbp" to "usd" redraws
// an unchanged line and its pound sign becomes a dollar sign.
void ReelController::choose_currency(const char* name) {
  playSound("click");
  currency_selection = name;
  show_currency();
  update_display();
  cash_light();
  record::save_key("currency_selection", &currency_selection, scene.store());
}

void ReelController::menu_gbp() { choose_currency("gbp"); }
void ReelController::menu_usd() { choose_currency("usd"); }
void ReelController::menu_eur() { choose_currency("eur"); }

}  // namespace pf
