// Draws the reference screens of every journey with the headless program in
// its lockstep clock: node references.js GAME OUT_DIR.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { journeys, settings } = require('./journeys');

const [game, outDir] = process.argv.slice(2);
if (!game || !outDir) {
  console.error('usage: node references.js GAME OUT_DIR');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });
for (const [name, steps] of Object.entries(journeys)) {
  let script = '';
  for (const step of steps) {
    for (const t of step.taps) script += `tap ${t.x} ${t.y}\n`;
    script += `wait ${step.wait}\nshot ${path.join(outDir, step.shot + '.png')}\n`;
  }
  script += 'close\n';
  const scriptFile = path.join(outDir, name + '.script');
  fs.writeFileSync(scriptFile, script);
  execFileSync(game, [], {
    env: { ...process.env, ...(settings[name] || {}), MOWRA_VIDEO: 'headless', MOWRA_CLOCK: 'frames', MOWRA_SCRIPT: scriptFile },
    stdio: ['ignore', 'inherit', 'inherit'],
    timeout: 300000,
  });
}
