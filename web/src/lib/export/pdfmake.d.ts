// The part of pdfmake's browser build that the PDF renderer calls.
declare module 'pdfmake/build/pdfmake.min.js' {
  interface OutputDocument {
    getBase64(): Promise<string>;
  }
  interface PdfMake {
    addVirtualFileSystem(files: Record<string, string>): void;
    setFonts(fonts: Record<string, Record<string, string>>): void;
    setUrlAccessPolicy(allow: (url: string) => boolean): void;
    createPdf(definition: object): OutputDocument;
  }
  const pdfMake: PdfMake;
  export default pdfMake;
}
