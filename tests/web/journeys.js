// What the tests play: taps at screen pixels, each followed by the screen it
// must lead to. The headless program plays the same taps in its lockstep
// clock to draw the reference screens (references.js); the browser test then
// taps and waits until its canvas shows each of them.
'use strict';

// Engine coordinates (y up from the bottom) to screen pixels, as the game's
// own end-to-end tests place them.
const at = (x, y) => ({ x, y: 320 - y });
const kLevel1 = at(125, 176);
const kTutorialItem = at(195, 196);
const kContinue = at(200, 134);
const row = (pit) => at(45, 28 + 45 * pit + 9);

// The tutorial's moves (the game's own script: 1-6 are the player's pits
// 1-6, the rest are the computer's, played on a continue tap).
const kTutorialScript = [1, 8, 6, 5, 12, 9, 12, 11, 12, 10, 4, 6, 5, 11, 6, 2, 12];

// Device time for the longest move's animation and a blink: the screen is
// still when it ends.
const kSettleMs = 9000;

// A step: at most one tap, then the screen it leads to once still.
const step = (tap, wait, shot) => ({ taps: tap ? [tap] : [], wait, shot });

// The tutorial: every lesson's panel is dismissed with continue; the player's
// lessons then take a tap on a row, the computer's play by themselves.
function tutorial() {
  const steps = [step(kTutorialItem, 1500, 'tutorial_panel_0')];
  kTutorialScript.forEach((entry, lesson) => {
    if (entry <= 6) {
      steps.push(step(kContinue, 600, `tutorial_ready_${lesson}`));
      steps.push(step(row(entry - 1), kSettleMs, `tutorial_panel_${lesson + 1}`));
    } else {
      steps.push(step(kContinue, kSettleMs, `tutorial_panel_${lesson + 1}`));
    }
  });
  // The last lesson ends the game: its result screen follows by itself.
  steps[steps.length - 1].shot = 'tutorial_result';
  return steps;
}

const journeys = {
  menu: [step(null, 1500, 'menu')],
  tutorial: tutorial(),
  // Level 1, then the player's third pit: four seeds sown, the last one in
  // the store, so the player moves again.
  level1: [step(kLevel1, 1500, 'level1_board'), step(row(2), kSettleMs, 'level1_moved')],
};

// Device settings a journey runs with, in the headless program and in the
// page's address: the tutorial in the 888 format, so that its end compares
// with the result screen the game's own drawing code gives for 10 to 8.
const settings = { tutorial: { MOWRA_PIXEL_FORMAT: '888' } };

module.exports = { journeys, settings, at, row, kLevel1, kContinue };
