/** A typesetting failure; its message is what the preview shows in place of the equation. */
export class MathJaxError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'MathJaxError';
  }
}
