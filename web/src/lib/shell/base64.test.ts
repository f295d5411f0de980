import { describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64 } from './base64';

function pattern(length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 31 + 7) & 0xff;
  return bytes;
}

describe('Base64', () => {
  it('maps empty bytes and empty text to each other', () => {
    expect(bytesToBase64(new Uint8Array())).toBe('');
    expect(base64ToBytes('')).toEqual(new Uint8Array());
  });

  it.each([1, 2, 3, 32_767, 32_768, 32_769, 100_000])('round-trips %i bytes as Node encodes them', (n) => {
    const bytes = pattern(n);
    const text = bytesToBase64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString('base64'));
    // Compared as buffers: a deep equality walk over 100,000 elements is needlessly slow.
    expect(Buffer.from(base64ToBytes(text)).equals(Buffer.from(bytes))).toBe(true);
  });

  it('throws on text that is not Base64', () => {
    expect(() => base64ToBytes('not base64!')).toThrow();
  });
});
