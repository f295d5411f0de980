import { afterEach, describe, expect, it, vi } from 'vitest';
import type { GrammarDownloadProgress, GrammarStatus } from '../shell/records';
import { formatMegabytes, GrammarModel, grammarGroupState, INITIAL_GRAMMAR_STATUS } from './model.svelte';
import { grammarStatus as status } from './testing/status';
import { grammarTexts } from './texts';

// A core whose answers the test settles, with the progress handler it was given.
function scriptedCore() {
  let progress: ((payload: GrammarDownloadProgress) => void) | null = null;
  const stopped = vi.fn();
  const core = {
    status: vi.fn(async () => status({})),
    download: vi.fn<() => Promise<GrammarStatus>>(),
    remove: vi.fn<() => Promise<GrammarStatus>>(),
    listenGrammarDownloadProgress: vi.fn(async (handler: (payload: GrammarDownloadProgress) => void) => {
      progress = handler;
      return stopped;
    }),
  };
  return { core, stopped, send: (payload: GrammarDownloadProgress) => progress?.(payload) };
}

afterEach(() => vi.restoreAllMocks());

describe('formatMegabytes', () => {
  it.each([
    [113_695_894, '114 MB'],
    [16_462_648, '16 MB'],
    [499_999, '0 MB'],
    [500_000, '1 MB'],
    [0, '0 MB'],
  ])('shows %d bytes as %s', (bytes, text) => expect(formatMegabytes(bytes)).toBe(text));
});

describe('the group state text', () => {
  it.each([
    [INITIAL_GRAMMAR_STATUS, false, null, 'Unavailable'],
    [status({}), true, null, 'Checking…'],
    [status({ installed: true }), false, 1, '1 suggestion'],
    [status({ installed: true }), false, 3, '3 suggestions'],
    [status({ installed: true }), false, null, 'Ready'],
    [status({ updateAvailable: true }), false, null, 'Update available'],
    // No update can be had where no model source is configured.
    [status({ updateAvailable: true, modelSourceConfigured: false, modelFilesPresent: true }), false, null, 'Not installed'],
    [status({}), false, null, 'Not installed'],
  ])('%o checking=%s suggestions=%s reads %s', (s, checking, count, text) =>
    expect(grammarGroupState(s, checking, count)).toBe(text),
  );
});

describe('GrammarModel', () => {
  it('shows the unavailable view until the first status arrives, then the offer', async () => {
    const { core } = scriptedCore();
    const model = new GrammarModel(core);
    expect(model.view).toBe('unavailable');
    await model.refreshGrammarStatus();
    expect(model.view).toBe('offer');
  });

  it('offers no download in a build without a model source, and still shows an installed model', async () => {
    const { core } = scriptedCore();
    core.status.mockResolvedValue(status({ modelSourceConfigured: false }));
    const model = new GrammarModel(core);
    await model.refreshGrammarStatus();
    expect(model.view).toBe('unconfigured');
    core.status.mockResolvedValue(status({ modelSourceConfigured: false, installed: true }));
    await model.refreshGrammarStatus();
    expect(model.view).toBe('installed');
  });

  it('follows the progress of a first download and says it is ready', async () => {
    const { core, stopped, send } = scriptedCore();
    let finish!: (s: GrammarStatus) => void;
    core.download.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const model = new GrammarModel(core);
    await model.refreshGrammarStatus();
    const running = model.downloadGrammarModel();
    expect(model.view).toBe('downloading');
    expect(model.grammarDownloadFraction).toBe(0);
    await vi.waitFor(() => expect(core.download).toHaveBeenCalled());
    send({ received: 25, total: 100 });
    expect(model.grammarDownloadFraction).toBe(0.25);
    send({ received: 5, total: 0 });
    expect(model.grammarDownloadFraction).toBeNull();
    finish(status({ installed: true, missingBytes: 0 }));
    await running;
    expect(model.grammarMessage).toEqual({ type: 'ok', text: grammarTexts.ready_ });
    expect(model.grammarDownloadFraction).toBeNull();
    expect(model.view).toBe('installed');
    expect(stopped).toHaveBeenCalledOnce();
  });

  it('says an update is done when one was available', async () => {
    const { core } = scriptedCore();
    core.status.mockResolvedValue(status({ updateAvailable: true, missingBytes: 0 }));
    core.download.mockResolvedValue(status({ installed: true, missingBytes: 0 }));
    const model = new GrammarModel(core);
    await model.refreshGrammarStatus();
    await model.downloadGrammarModel();
    expect(model.grammarMessage).toEqual({ type: 'ok', text: grammarTexts.upToDate });
  });

  it('shows a failed download as received and reads the status again', async () => {
    const { core, stopped } = scriptedCore();
    core.download.mockRejectedValue('grammar checker: a download is already running');
    const model = new GrammarModel(core);
    await model.downloadGrammarModel();
    expect(model.grammarMessage).toEqual({ type: 'err', text: 'grammar checker: a download is already running' });
    expect(core.status).toHaveBeenCalledOnce();
    expect(stopped).toHaveBeenCalledOnce();
    expect(model.grammarDownloadFraction).toBeNull();
  });

  it('shows a download the core runs for another page as indeterminate', async () => {
    const { core } = scriptedCore();
    core.status.mockResolvedValue(status({ downloading: true }));
    const model = new GrammarModel(core);
    await model.refreshGrammarStatus();
    expect(model.view).toBe('downloading');
    expect(model.grammarDownloadFraction).toBeNull();
  });

  it('removes the model, empties the suggestions and says so; a failure is shown', async () => {
    const { core } = scriptedCore();
    const emptied = vi.fn();
    core.remove.mockResolvedValueOnce(status({}));
    const model = new GrammarModel(core, emptied);
    await model.removeGrammarModel();
    expect(emptied).toHaveBeenCalledOnce();
    expect(model.grammarMessage).toEqual({ type: 'ok', text: grammarTexts.removed });
    core.remove.mockRejectedValueOnce('grammar checker: the grammar engine crashed earlier; restart Sorvane');
    await model.removeGrammarModel();
    expect(model.grammarMessage.type).toBe('err');
    expect(emptied).toHaveBeenCalledOnce();
  });

  it('writes a failed status read only to the console', async () => {
    const { core } = scriptedCore();
    core.status.mockRejectedValue('boom');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const model = new GrammarModel(core);
    await model.refreshGrammarStatus();
    expect(logged).toHaveBeenCalledWith(grammarTexts.statusFailed, 'boom');
    expect(model.grammarModelStatus).toEqual(INITIAL_GRAMMAR_STATUS);
  });
});
