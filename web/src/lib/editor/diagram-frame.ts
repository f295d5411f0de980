// Runs inside the diagram frame (see diagrams.ts): the library's own instance, whose every
// element, stylesheet and measurement belongs to the frame's small document.
import mermaid from 'mermaid';

(window as Window & { sorvaneDiagramLibrary?: unknown }).sorvaneDiagramLibrary = mermaid;
