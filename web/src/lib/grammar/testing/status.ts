import type { GrammarStatus } from '../../shell/records';

/** The core's grammar status for a machine that can run the model but has none yet, with `fields` changed. */
export const grammarStatus = (fields: Partial<GrammarStatus>): GrammarStatus => ({
  supported: true,
  installed: false,
  downloading: false,
  downloadBytes: 113_695_894,
  updateAvailable: false,
  missingBytes: 113_695_894,
  modelSourceConfigured: true,
  modelFilesPresent: false,
  ...fields,
});
