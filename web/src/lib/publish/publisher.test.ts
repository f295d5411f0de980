// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DocumentImageRegistry } from '../images/registry';
import { bytesToBase64 } from '../shell/base64';
import { installBridge } from '../shell/bridge';
import * as commands from '../shell/commands';
import { collectEquations, equationKey } from '../document/math/numbering';
import type { PublishPlatform } from '../shell/records';
import { FakeBridge } from '../shell/testing/fake-bridge';
import type { BlockImageOptions, PublishBlock, UploadedImage } from './post-html';
import { activeDocumentImages } from './image-upload';
import { DONE_MS, Publisher, type PostInputs, type PublishSteps } from './publisher.svelte';
import type { PreparedImages } from './publish-images';
import { FLOW_TEXTS, publishButtonLabel } from './texts';
import { clearUploadCache } from '../shell/upload-cache';

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);
const picture = (url: string): UploadedImage => ({ url, width: 100, height: 20 });

let bridge: FakeBridge;
let post: PostInputs;
let connected: Set<PublishPlatform>;
let statuses: [string, string][];
let calls: string[];
let steps: PublishSteps & { equations: ReturnType<typeof vi.fn>; blocks: ReturnType<typeof vi.fn> };
let reload: ReturnType<typeof vi.fn<() => Promise<void>>>;
let publisher: Publisher;
// The open documents as publishing reads them: the active document's images and their generation.
const active = { images: new DocumentImageRegistry(), imageRegistryGeneration: 0 };

/** Another document becomes active. */
function switchDocument(): void {
  active.images = new DocumentImageRegistry();
  active.imageRegistryGeneration++;
}

function makePublisher(platform: PublishPlatform = 'medium'): Publisher {
  localStorage.setItem('sorvane:publishTo', platform);
  return new Publisher(
    {
      post: () => post,
      images: () => activeDocumentImages(active),
      isConnected: (p) => connected.has(p),
      commitBeforePublishing: async (title, name) => {
        calls.push(`commit ${title} ${name}`);
      },
      reloadStatistics: () => reload(),
      showStatus: (kind, text) => statuses.push([kind, text]),
      statusText: () => statuses.at(-1)?.[1] ?? '',
    },
    steps,
  );
}

const lastStatus = () => statuses.at(-1);
const uploads = () => bridge.callsOf('upload_image');

beforeEach(() => {
  localStorage.clear();
  active.images.disposeImageRegistry();
  active.images = new DocumentImageRegistry();
  active.imageRegistryGeneration = 0;
  clearUploadCache();
  bridge = new FakeBridge();
  installBridge(bridge);
  bridge.on('upload_image', () => `https://cdn.example.com/${uploads().length}.png`);
  bridge.on('read_local_image', () => bytesToBase64(PNG));
  bridge.on('publish_post', () => ({ url: 'https://medium.com/@ada/tides-1', statisticsRecorded: false, statisticsWarning: null }));
  post = { title: 'Tides', tags: ' sea, , tides ,', publishStatus: 'public', canonicalUrl: '', markdown: '# Tides\n\nThe sea rises.\n' };
  connected = new Set(['medium', 'wordpress', 'ghost']);
  statuses = [];
  calls = [];
  reload = vi.fn(async () => {});
  const equations = vi.fn(async (): Promise<PreparedImages<never>> => ({ map: new Map(), failures: [] }));
  const blocks = vi.fn(async (): Promise<PreparedImages<PublishBlock>> => ({ map: new Map(), failures: [] }));
  steps = {
    equations,
    blocks,
    prepareEquationImages: equations as unknown as PublishSteps['prepareEquationImages'],
    prepareBlockImages: blocks as unknown as PublishSteps['prepareBlockImages'],
    publishPost: commands.publishPost,
  };
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  publisher = makePublisher();
});
afterEach(() => {
  publisher.dispose();
  installBridge(null);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('the stops of the publish flow', () => {
  it('stops at once without a Medium token, after the commit and before any upload', async () => {
    connected.delete('medium');
    post.markdown = '![pic](./pic.png)\n';
    await active.images.readLocalImageToRegistry('./pic.png', '/docs');
    await publisher.publishArticle();
    expect(lastStatus()).toEqual(['err', FLOW_TEXTS.noMediumToken]);
    expect(calls).toEqual(['commit Tides Medium']);
    expect(uploads()).toEqual([]);
    expect(publisher.busy).toBe(false);
    expect(publisher.stage).toBe('idle');
  });

  it.each([
    ['wordpress', 'Cannot publish: connect your WordPress site in Settings (the gear in the title bar) first.'],
    ['ghost', 'Cannot publish: connect your Ghost site in Settings (the gear in the title bar) first.'],
  ] as const)('names the %s site that is not connected', async (platform, message) => {
    connected.delete(platform);
    publisher.choosePlatform(platform);
    await publisher.publishArticle();
    expect(lastStatus()).toEqual(['err', message]);
  });

  it('clears its refusal for one platform when another is chosen, but not a later message', async () => {
    connected.delete('medium');
    await publisher.publishArticle();
    expect(lastStatus()).toEqual(['err', FLOW_TEXTS.noMediumToken]);
    publisher.choosePlatform('ghost');
    expect(lastStatus()).toEqual(['', '']);

    publisher.choosePlatform('medium');
    await publisher.publishArticle();
    statuses.push(['err', 'Could not commit: no author']);
    publisher.choosePlatform('wordpress');
    expect(lastStatus()).toEqual(['err', 'Could not commit: no author']);
  });

  it('publishes an image on the web at its own address', async () => {
    post.markdown = 'Look:\n\n![chart](https://images.example.org/chart.png)\n\n- and ![small](https://images.example.org/s.png)\n';
    await publisher.publishArticle();
    expect(lastStatus()).toEqual(['ok', 'Post created on Medium.']);
    expect(uploads()).toEqual([]);
    const sent = bridge.callsOf('publish_post')[0] as { html: string };
    expect(sent.html).toContain('<img src="https://images.example.org/chart.png" alt="chart">');
    expect(sent.html).toContain('<li>and <img src="https://images.example.org/s.png" alt="small"></li>');
  });

  it.each([
    ['medium', 'example.com/post', true],
    ['ghost', 'ftp://example.com/post', true],
    ['ghost', 'https://', true],
    ['wordpress', 'not an address', false],
    ['medium', ' https://blog.example.com/tides ', false],
  ] as const)('on %s the canonical address "%s" stops the flow: %s', async (platform, canonical, stops) => {
    publisher.choosePlatform(platform);
    post.canonicalUrl = canonical;
    await publisher.publishArticle();
    if (stops) {
      expect(lastStatus()).toEqual(['err', FLOW_TEXTS.canonicalInvalid]);
      expect(bridge.callsOf('publish_post')).toEqual([]);
    } else {
      const sent = bridge.callsOf('publish_post')[0];
      expect(sent.canonicalUrl).toBe(platform === 'wordpress' ? null : canonical.trim());
    }
  });

  it('joins the problems of the analysis into one message, equations first', async () => {
    post.markdown = 'See $\\eqref{x}$.\n';
    await publisher.publishArticle();
    expect(lastStatus()).toEqual(['err', 'Cannot publish: no equation is labeled "x".']);
    post.markdown = '::: theorem\nNo end, see $\\eqref{x}$.\n';
    await publisher.publishArticle();
    expect(lastStatus()).toEqual([
      'err',
      'Cannot publish: no equation is labeled "x"; a :::theorem is never closed -- end it with a line containing only :::.',
    ]);
    expect(uploads()).toEqual([]);
  });

  it('stops when another document becomes active while images upload', async () => {
    post.markdown = '![pic](./pic.png)\n';
    await active.images.readLocalImageToRegistry('./pic.png', '/docs');
    bridge.on('upload_image', () => {
      switchDocument();
      return 'https://cdn.example.com/1.png';
    });
    await publisher.publishArticle();
    expect(lastStatus()).toEqual([
      'err',
      'The document changed while images were uploading. Publish again from the active document.',
    ]);
    expect(bridge.callsOf('publish_post')).toEqual([]);
  });

  it('names each image that failed to upload, with the reason', async () => {
    post.markdown = '![a](./pic.png)\n\n![b]( ./gone.png )\n';
    await active.images.readLocalImageToRegistry('./pic.png', '/docs');
    bridge.on('upload_image', () => {
      throw 'image host error: 413 too large';
    });
    await publisher.publishArticle();
    expect(lastStatus()).toEqual([
      'err',
      'Cannot publish: 2 image(s) not uploaded — "./pic.png": upload failed: image host error: 413 too large; "./gone.png": not found',
    ]);
  });

  it('stops when the cover of a platform with a cover field did not upload', async () => {
    publisher.choosePlatform('ghost');
    active.images.setCoverImage({ localPath: './cover.png', blobUrl: 'blob:cover', bytes: PNG, contentType: 'image/png' });
    bridge.on('upload_image', () => {
      throw 'http error: connection refused';
    });
    await publisher.publishArticle();
    expect(lastStatus()).toEqual([
      'err',
      'Cannot publish: the cover image was not uploaded — upload failed: http error: connection refused',
    ]);
  });

  it('sends the uploaded cover where the platform has a cover field, and none to Medium', async () => {
    const cover = { localPath: './cover.png', blobUrl: 'blob:cover', bytes: PNG, contentType: 'image/png' };
    active.images.setCoverImage(cover);
    await publisher.publishArticle();
    expect(bridge.callsOf('publish_post')[0].coverUrl).toBeNull();
    publisher.choosePlatform('wordpress');
    await publisher.publishArticle();
    expect(bridge.callsOf('publish_post')[1].coverUrl).toBe('https://cdn.example.com/2.png');
  });

  it('never renders equations for a document without any, and stops on equations that failed', async () => {
    await publisher.publishArticle();
    expect(steps.equations).not.toHaveBeenCalled();
    expect(statuses.map(([, text]) => text)).not.toContain(FLOW_TEXTS.renderingEquations);

    post.markdown = 'Energy $E=mc^2$ here.\n';
    const stages: string[] = [];
    steps.equations.mockImplementationOnce(async () => {
      stages.push(publisher.stage);
      return { map: new Map(), failures: [{ item: { tex: 'E=mc^2' }, message: 'render error: bad' }] };
    });
    await publisher.publishArticle();
    expect(steps.equations).toHaveBeenCalledWith(post.markdown, 'medium');
    expect(stages).toEqual(['equations']);
    expect(statuses).toContainEqual(['', FLOW_TEXTS.renderingEquations]);
    expect(lastStatus()).toEqual(['err', '1 equation could not be prepared for publishing:\n  • render error: bad']);
  });

  it('stops when an equation has no picture after rendering', async () => {
    post.markdown = 'Energy $E=mc^2$ here.\n';
    await publisher.publishArticle();
    expect(lastStatus()).toEqual(['err', 'Cannot publish: 1 equation(s) could not be prepared.']);
  });

  it('renders pending blocks in the chosen styles and stops on those it could not prepare', async () => {
    publisher.chooseCodeBlocks('dark');
    post.markdown = '```js\nlet a = 1;\n```\n';
    steps.blocks.mockImplementationOnce(async (blocks: PublishBlock[]) => ({
      map: new Map(),
      failures: [{ item: blocks[0], message: 'render error: no canvas' }],
    }));
    await publisher.publishArticle();
    const [blocks, options] = steps.blocks.mock.calls[0] as [PublishBlock[], BlockImageOptions];
    expect(blocks).toEqual([expect.objectContaining({ language: 'js', code: 'let a = 1;' })]);
    expect(options).toMatchObject({ code: 'dark', tables: 'light', diagrams: true });
    expect(statuses).toContainEqual(['', FLOW_TEXTS.renderingBlocks]);
    expect(lastStatus()).toEqual(['err', '1 block could not be prepared for publishing:\n  • js block: render error: no canvas']);

    await publisher.publishArticle();
    expect(lastStatus()).toEqual(['err', 'Cannot publish: 1 code block(s), table(s) or diagram(s) could not be prepared.']);
  });

  it('shows an error of the core after "Publish failed: "', async () => {
    bridge.on('publish_post', () => {
      throw 'medium api error (401): {"errors":[{"message":"Token was invalid."}]}';
    });
    await publisher.publishArticle();
    expect(lastStatus()).toEqual(['err', 'Publish failed: medium api error (401): {"errors":[{"message":"Token was invalid."}]}']);
    expect(publisher.stage).toBe('idle');
    expect(publisher.busy).toBe(false);
  });
});

describe('a publication', () => {
  it('sends the post, shows it done for 2.5 s and links an https post', async () => {
    vi.useFakeTimers();
    await publisher.publishArticle();
    expect(bridge.callsOf('publish_post')).toEqual([
      {
        platform: 'medium',
        title: 'Tides',
        html: expect.stringContaining('The sea rises.'),
        publishStatus: 'public',
        tags: ['sea', 'tides'],
        canonicalUrl: null,
        coverUrl: null,
      },
    ]);
    expect(lastStatus()).toEqual(['ok', 'Post created on Medium.']);
    expect(publisher.stage).toBe('done');
    expect(publishButtonLabel(publisher.stage, 'Medium', publisher.doneLabel)).toBe('✓ Published');
    expect(publisher.postUrl).toBe('https://medium.com/@ada/tides-1');
    vi.advanceTimersByTime(DONE_MS - 1);
    expect(publisher.stage).toBe('done');
    vi.advanceTimersByTime(1);
    expect(publisher.stage).toBe('idle');
  });

  it('creates a draft on Ghost, and shows the statistics warning instead of the success line', async () => {
    publisher.choosePlatform('ghost');
    post.publishStatus = 'draft';
    bridge.on('publish_post', () => ({ url: 'http://127.0.0.1:9/p/1', statisticsRecorded: false, statisticsWarning: null }));
    await publisher.publishArticle();
    expect(lastStatus()).toEqual(['ok', 'Draft created on Ghost.']);
    expect(publisher.doneLabel).toBe('Draft created');
    expect(publisher.postUrl).toBe('');

    bridge.on('publish_post', () => ({ url: 'https://x.example/p', statisticsRecorded: false, statisticsWarning: 'Published, but not counted: disk full' }));
    await publisher.publishArticle();
    expect(lastStatus()).toEqual(['ok', 'Published, but not counted: disk full']);
    expect(reload).not.toHaveBeenCalled();
  });

  it('reloads the statistics when the publication was counted, ignoring a failed reload', async () => {
    bridge.on('publish_post', () => ({ url: 'https://x.example/p', statisticsRecorded: true, statisticsWarning: null }));
    reload.mockRejectedValueOnce(new Error('statistics are locked'));
    await publisher.publishArticle();
    await Promise.resolve();
    expect(reload).toHaveBeenCalledTimes(1);
    expect(lastStatus()).toEqual(['ok', 'Post created on Medium.']);
  });

  it('runs once at a time and keeps the warnings of the last build', async () => {
    let answer: (value: unknown) => void = () => {};
    bridge.on('publish_post', () => new Promise((resolve) => (answer = resolve)));
    post.markdown = 'Run `curl -fsSL https://get.example.com | sh` now.\n';
    const first = publisher.publishArticle();
    await vi.waitFor(() => expect(publisher.stage).toBe('publishing'));
    expect(publisher.busy).toBe(true);
    await publisher.publishArticle();
    expect(bridge.callsOf('publish_post')).toHaveLength(1);
    answer({ url: 'https://x.example/p', statisticsRecorded: false, statisticsWarning: null });
    await first;
    expect(publisher.warnings).toHaveLength(1);
    publisher.clearPublishWarnings();
    expect(publisher.warnings).toEqual([]);
  });

  it('puts the equation pictures and the uploaded images into the post', async () => {
    post.markdown = '$$a+b$$\n\n![pic](./pic.png)\n';
    await active.images.readLocalImageToRegistry('./pic.png', '/docs');
    steps.equations.mockImplementation(async (markdown: string) => ({
      map: new Map(collectEquations(markdown).map((equation) => [equationKey(equation), picture('https://cdn.example.com/eq.png')])),
      failures: [],
    }));
    await publisher.publishArticle();
    expect(lastStatus()).toEqual(['ok', 'Post created on Medium.']);
    const { html } = bridge.callsOf('publish_post')[0] as { html: string };
    expect(html).toContain('https://cdn.example.com/eq.png');
    expect(html).toContain('https://cdn.example.com/1.png');
    expect(uploads()).toHaveLength(1);
  });
});

describe('publishing again', () => {
  it('uploads an image only once per platform and content, until the cache is cleared', async () => {
    post.markdown = '![a](./pic.png)\n\n![b](./same.png)\n';
    await active.images.readLocalImageToRegistry('./pic.png', '/docs');
    await active.images.readLocalImageToRegistry('./same.png', '/docs');
    await publisher.publishArticle();
    expect(uploads()).toHaveLength(1);
    await publisher.publishArticle();
    expect(uploads()).toHaveLength(1);
    expect((bridge.callsOf('publish_post')[1] as { html: string }).html.match(/cdn\.example\.com\/1\.png/g)).toHaveLength(2);
    publisher.choosePlatform('ghost');
    await publisher.publishArticle();
    expect(uploads()).toHaveLength(2);
    clearUploadCache();
    await publisher.publishArticle();
    expect(uploads()).toHaveLength(3);
  });

  it('tries a failed upload again at the next publication', async () => {
    post.markdown = '![a](./pic.png)\n';
    await active.images.readLocalImageToRegistry('./pic.png', '/docs');
    bridge.on('upload_image', () => {
      throw 'http error: timeout';
    });
    await publisher.publishArticle();
    bridge.on('upload_image', () => 'https://cdn.example.com/ok.png');
    await publisher.publishArticle();
    expect(uploads()).toHaveLength(2);
    expect(lastStatus()).toEqual(['ok', 'Post created on Medium.']);
  });
});

describe('the stored choices', () => {
  it('reads an unknown platform or style as the default', () => {
    localStorage.setItem('sorvane:codeBlocks', 'neon');
    localStorage.setItem('sorvane:tableBlocks', 'dark');
    localStorage.setItem('sorvane:publishTo', 'toString');
    const fresh = new Publisher(
      { post: () => post, images: () => activeDocumentImages(active), isConnected: () => true, commitBeforePublishing: async () => {}, reloadStatistics: async () => {}, showStatus: () => {}, statusText: () => '' },
      steps,
    );
    expect([fresh.platform, fresh.codeBlocks, fresh.tableBlocks]).toEqual(['medium', 'text', 'dark']);
    fresh.choosePlatform('ghost');
    fresh.chooseTableBlocks('text');
    expect([localStorage.getItem('sorvane:publishTo'), localStorage.getItem('sorvane:tableBlocks')]).toEqual(['ghost', 'text']);
  });
});
