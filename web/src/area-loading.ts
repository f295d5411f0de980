// The page's areas arrive after the frame has painted (see areas.ts beside main.ts). The main
// component asks for them here and runs its start-up once they are in; main.ts hands the loading
// over, whichever of the two happens first.

import type * as Areas from './areas';

export type PageAreas = typeof Areas;

let handOver: (loading: Promise<PageAreas>) => void = () => {};
const loaded = new Promise<PageAreas>((resolve) => {
  handOver = resolve;
});

/** Hands over the loading of the areas (the first call counts, as a promise settles once). */
export function loadAreas(loading: Promise<PageAreas>): void {
  handOver(loading);
}

/** Resolves with the areas once they are loaded; rejects when loading them failed. */
export function areasLoaded(): Promise<PageAreas> {
  return loaded;
}
