// The editor area's answers to the page frame's hooks: filling the live preview's placeholders
// (equations and diagrams) after every render.

import { provideHook } from '../shell/hooks';
import { hydratePreview } from './hydration';

provideHook('typesetPreview', () => {
  void hydratePreview(() => document.querySelector('.preview-column .preview-body, .preview-body'));
});
