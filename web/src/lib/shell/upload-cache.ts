// The pictures uploaded during this page's life, by platform and content, so that publishing the
// same document again uploads only what changed: a cache keyed by what it holds, emptied as a
// whole when a site is connected or disconnected or another set of documents is opened. The
// document's own images and cover share it with the equation, code, table and diagram pictures.

const uploads = new Map<string, unknown>();

/** The value uploaded before under `key`, or the upload's answer, kept only when it succeeded. */
export async function cachedUpload<T>(key: string, upload: () => Promise<T>): Promise<T> {
  if (uploads.has(key)) return uploads.get(key) as T;
  const value = await upload();
  uploads.set(key, value);
  return value;
}

/** Forgets every uploaded picture, so that the next publication uploads them again. */
export function clearUploadCache(): void {
  uploads.clear();
}

/** The SHA-256 of some bytes in hexadecimal, naming a picture by its content. */
export async function contentDigest(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as BufferSource));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}
