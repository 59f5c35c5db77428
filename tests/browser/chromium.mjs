// Where Chromium is: the setting ZELTRA_CHROMIUM, else the first chromium on PATH.
// Shared by the browser tests and the browser benchmark.
import { existsSync } from 'node:fs';
import { delimiter, join } from 'node:path';

export function chromiumPath() {
  if (process.env.ZELTRA_CHROMIUM) return process.env.ZELTRA_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (dir && existsSync(join(dir, name))) return join(dir, name);
    }
  }
  throw new Error('no chromium on PATH; install it or set ZELTRA_CHROMIUM');
}
