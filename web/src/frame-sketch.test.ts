import { describe, expect, it } from 'vitest';
import { parseColour } from './frame-sketch';

describe('the colours a frame sketch takes from computed styles', () => {
  it.each([
    ['rgb(22, 28, 36)', [22, 28, 36, 255]],
    ['rgba(255, 176, 58, 0.5)', [255, 176, 58, 128]],
    ['rgb(1 2 3 / 40%)', [1, 2, 3, 102]],
    ['rgba(0, 0, 0, 0)', null],
    ['transparent', null],
    ['linear-gradient(90deg, #ffc96e 0%, #4c89ae 100%)', null],
    ['', null],
  ])('%s', (text, expected) => {
    expect(parseColour(text)).toEqual(expected);
  });
});
