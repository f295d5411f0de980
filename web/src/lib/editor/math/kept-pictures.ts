// Typeset equation pictures kept from one session to the next, so that a restored document whose
// formulas were typeset before fills its equations without loading MathJax: its code and what it
// allocates while typesetting stay in the web view's memory for the rest of a session, tens of
// megabytes. They live in the web view's IndexedDB, which sits under the program's data folder
// beside local storage; local storage holds the drafts and the drawn diagrams already, and a
// math-heavy document's pictures alone come to over a megabyte of text.
//
// A picture counts only for the typesetting build that made it (`TYPESETTING_BUILD`) and for what
// decides it beside that (its TeX, display and preamble: the equation's key). What is kept is
// MathJax's own SVG, so that a kept picture goes through the same sanitizing as a fresh one; a
// formula MathJax refused keeps the message shown in its place. An index of the keys and sizes,
// least recently used first, is read once per session; a picture is read only when a preview
// asks for it. A damaged, foreign or oversized entry is forgotten, and its formula typeset anew.

import { BudgetMemo } from '../../document/memo';
import { TYPESETTING_BUILD } from './mathjax';

/** Where kept pictures live: records by key, read and written in batches. */
export interface PictureShelf {
  /** The records of those of `keys` that are there. */
  read(keys: readonly string[]): Promise<Map<string, unknown>>;
  /** Empties the shelf first when `clear` is set, then drops and puts records, all or nothing. */
  write(change: ShelfChange): Promise<void>;
}

export interface ShelfChange {
  clear: boolean;
  drop: string[];
  put: [string, unknown][];
}

/** How much SVG text is kept in all, the least recently used going first once over it. */
export const KEPT_PICTURES_BUDGET = 4 * 1024 * 1024;
/** The largest picture kept: a larger entry is no picture this program typeset for the preview. */
export const KEPT_PICTURE_LIMIT = 256 * 1024;
/** The record that lists the kept pictures. */
export const KEPT_INDEX_KEY = 'index';
/** The record of the picture of an equation key. */
export const keptPictureKey = (key: string): string => `picture\n${key}`;

// New pictures are written once typesetting has paused for a moment (a writer typing a formula
// makes a picture per key); the order of use, which every session changes, a while after the
// preview has settled.
const PICTURES_WRITE_MS = 500;
const ORDER_WRITE_MS = 2000;

interface KeptIndex {
  build: string;
  /** Equation keys and the length of their SVG, least recently used first. */
  pictures: [string, number][];
}

/** What typesetting a formula gave: MathJax's SVG, or the message shown in its place. */
export type Typeset = { svg: string } | { error: string };

type KeptRecord = Typeset & { build: string };

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;
const textOf = (typeset: Typeset): string => ('svg' in typeset ? typeset.svg : typeset.error);

// A record of this build whose text has the size the index gives, as it was kept.
function soundRecord(record: unknown, build: string, size: number): Typeset | null {
  if (!isObject(record) || record.build !== build) return null;
  const { svg, error } = record;
  if (typeof svg === 'string' && error === undefined && svg.length === size) return { svg };
  if (typeof error === 'string' && svg === undefined && error.length === size) return { error };
  return null;
}

const isSize = (size: unknown): size is number =>
  typeof size === 'number' && Number.isInteger(size) && size > 0 && size <= KEPT_PICTURE_LIMIT;

/** The kept pictures of one typesetting build on one shelf; without a shelf, none are kept. */
export class KeptPictures {
  private readonly order: BudgetMemo<string, number>;
  private reading: Promise<void> | null = null;
  private known = false;
  private clear = false;
  private readonly puts = new Map<string, Typeset>();
  private readonly drops = new Set<string>();
  private changed = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private due = Infinity;
  private writing: Promise<void> = Promise.resolve();

  constructor(
    private readonly shelf: PictureShelf | null,
    private readonly build: string = TYPESETTING_BUILD,
    budget: number = KEPT_PICTURES_BUDGET,
  ) {
    this.order = new BudgetMemo(budget, (size) => size);
  }

  /** Resolves once the index of kept pictures has been read (it is read on the first call). */
  ready(): Promise<void> {
    this.reading ??= this.readIndex();
    return this.reading;
  }

  /** Whether a picture of the equation key is kept; null until `ready` has resolved. */
  holds(key: string): boolean | null {
    return this.known ? this.order.has(key) : null;
  }

  /**
   * What was kept of those of the equation keys whose entries are there and sound, by key; they
   * become the most recently used, and an unsound one is forgotten.
   */
  async take(keys: readonly string[]): Promise<Map<string, Typeset>> {
    await this.ready();
    const found = new Map<string, Typeset>();
    const wanted = [...new Set(keys)].filter((key) => this.order.has(key));
    if (!this.shelf || wanted.length === 0) return found;
    let records: Map<string, unknown>;
    try {
      records = await this.shelf.read(wanted.map(keptPictureKey));
    } catch {
      return found;
    }
    for (const key of wanted) {
      const size = this.order.get(key);
      if (size === undefined) continue;
      const waiting = this.puts.get(key);
      const typeset = waiting ?? soundRecord(records.get(keptPictureKey(key)), this.build, size);
      if (typeset) found.set(key, typeset);
      else this.forget(key);
    }
    this.changed = true;
    this.schedule(ORDER_WRITE_MS);
    return found;
  }

  /**
   * Keeps what typesetting a formula gave now under its equation key: MathJax's SVG, or the
   * message of a formula MathJax refused (never one of a failed load, which may not fail again).
   */
  keep(key: string, typeset: Typeset): void {
    const size = textOf(typeset).length;
    if (!this.shelf || size === 0 || size > KEPT_PICTURE_LIMIT) return;
    // Kept in the order of use only once the index is read, which would otherwise put it back.
    if (!this.known) {
      void this.ready().then(() => this.keep(key, typeset));
      return;
    }
    for (const gone of this.order.set(key, size)) this.forget(gone);
    this.puts.set(key, typeset);
    this.drops.delete(key);
    this.changed = true;
    this.schedule(PICTURES_WRITE_MS, true);
  }

  /** Writes new pictures waiting to be written now (a changed order of use alone waits). */
  flushPictures(): Promise<void> {
    return this.puts.size > 0 ? this.flush() : Promise.resolve();
  }

  /** Writes what is waiting to be written now; resolves once it is on the shelf (or failed). */
  async flush(): Promise<void> {
    // Pictures kept before the index was read join the order first.
    if (this.reading) await this.reading;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.due = Infinity;
    if (!this.shelf || !this.changed) return this.writing;
    const shelf = this.shelf;
    const index: KeptIndex = { build: this.build, pictures: this.order.entries() };
    const record = (typeset: Typeset): KeptRecord => ({ ...typeset, build: this.build });
    const change: ShelfChange = {
      clear: this.clear,
      drop: [...this.drops].map(keptPictureKey),
      put: [...[...this.puts].map(([key, typeset]): [string, unknown] => [keptPictureKey(key), record(typeset)]), [KEPT_INDEX_KEY, index]],
    };
    this.clear = false;
    this.puts.clear();
    this.drops.clear();
    this.changed = false;
    // A failed write loses only pictures, which are typeset again next time; the index may then
    // list one that is not there, which reads as unsound and is forgotten.
    this.writing = this.writing.then(() => shelf.write(change)).catch(() => undefined);
    return this.writing;
  }

  private forget(key: string): void {
    this.order.delete(key);
    this.puts.delete(key);
    this.drops.add(key);
    this.changed = true;
  }

  // Writes in `delay` ms, or earlier when a write is due before; `again` puts off one due earlier.
  private schedule(delay: number, again = false): void {
    const due = performance.now() + delay;
    if (due >= this.due && !again) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.due = due;
    this.timer = setTimeout(() => void this.flush(), delay);
  }

  // Another build's index, or one that cannot be read, empties the shelf with the next write.
  private async readIndex(): Promise<void> {
    let index: unknown;
    try {
      index = this.shelf ? (await this.shelf.read([KEPT_INDEX_KEY])).get(KEPT_INDEX_KEY) : undefined;
    } catch {
      index = undefined;
    }
    if (isObject(index) && index.build === this.build && Array.isArray(index.pictures)) {
      for (const entry of index.pictures as unknown[]) {
        if (!Array.isArray(entry) || typeof entry[0] !== 'string' || !isSize(entry[1])) continue;
        for (const gone of this.order.set(entry[0], entry[1])) this.forget(gone);
      }
    } else if (index !== undefined) {
      this.clear = true;
      this.changed = true;
    }
    this.known = true;
  }
}

function done(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error);
  });
}

/** The page's shelf in the web view's IndexedDB; null where there is none (Node). */
export function indexedDbShelf(database = 'sorvane-equation-pictures', store = 'pictures'): PictureShelf | null {
  if (typeof indexedDB === 'undefined') return null;
  let opened: Promise<IDBDatabase> | null = null;
  const open = (): Promise<IDBDatabase> =>
    (opened ??= new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open(database, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(store);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    }));
  return {
    async read(keys) {
      const transaction = (await open()).transaction(store, 'readonly');
      const records = transaction.objectStore(store);
      const found = new Map<string, unknown>();
      for (const key of keys) {
        const request = records.get(key);
        request.onsuccess = () => {
          if (request.result !== undefined) found.set(key, request.result);
        };
      }
      await done(transaction);
      return found;
    },
    async write(change) {
      const transaction = (await open()).transaction(store, 'readwrite');
      const records = transaction.objectStore(store);
      if (change.clear) records.clear();
      for (const key of change.drop) records.delete(key);
      for (const [key, value] of change.put) records.put(value, key);
      await done(transaction);
    },
  };
}

let kept: KeptPictures | null = null;

/** The page's kept equation pictures, on the web view's IndexedDB. */
export function keptEquations(): KeptPictures {
  kept ??= new KeptPictures(indexedDbShelf());
  return kept;
}

/** Keeps the page's equation pictures on another shelf from now on (the tests hand one in). */
export function keepEquationsOn(shelf: PictureShelf | null): KeptPictures {
  kept = new KeptPictures(shelf);
  return kept;
}
