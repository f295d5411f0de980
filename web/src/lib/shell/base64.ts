// Bytes cross the bridge as Base64 text (standard alphabet, padded), as the web view writes it.

// String.fromCharCode takes its arguments on the stack; slices keep large images from overflowing it.
const SLICE = 32_768;

/** Encodes bytes as Base64 text. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let start = 0; start < bytes.length; start += SLICE) {
    binary += String.fromCharCode(...bytes.subarray(start, start + SLICE));
  }
  return btoa(binary);
}

/** Decodes Base64 text into a new byte array; throws when the text is not Base64. */
export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
