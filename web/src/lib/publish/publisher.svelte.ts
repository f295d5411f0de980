// The publish flow of the active document and the choices it runs on: the platform, the block
// styles, the stage shown on the publish button, the warnings of the last build and the address
// of the last published post. The flow checks the document, commits it first when the git
// preferences ask, uploads its images, renders its equations and blocks, builds the HTML and
// hands the post to the core; every stop ends as one line on the page's status line.

import { hasMath } from '../document/math/spans';
import { analyzeDocument } from '../document/science/analysis';
import type { Equation } from '../document/types';
import type { PublishOutcome, PublishPlatform, PublishPost } from '../shell/records';
import { readSetting, storageKeys, writeSetting } from '../shell/settings';
import type { StatusKind } from '../shell/status.svelte';
import {
  buildPublishHtml,
  type BlockImageOptions,
  type BlockStyle,
  type PublishBlock,
  type UploadedImage,
} from './post-html';
import { isPlatformId, PLATFORM_PROFILES, type PlatformProfile } from './platform-profiles';
import { blockFailureMessage, equationFailureMessage, type PreparedImages } from './publish-images';
import { DONE_LABELS, FLOW_TEXTS, GUARD_STAGES, type PublishStage } from './texts';

/** How long the publish button shows that it is done. */
export const DONE_MS = 2_500;

/** The active document's post, as the flow takes it when it starts. */
export interface PostInputs {
  title: string;
  /** The tags as typed, comma separated. */
  tags: string;
  publishStatus: 'draft' | 'public';
  canonicalUrl: string;
  /** The document's Markdown (a LaTeX document's through the importer). */
  markdown: string;
}

/** What the flow needs of the image registry of the active document. */
export interface PublishImageSource {
  imageRegistryGeneration(): number;
  uploadDocumentImages(markdown: string, platform: PublishPlatform): Promise<Map<string, string>>;
  coverImagePath(): string | null;
  imageResolutionError(path: string): string | undefined;
}

/** The work the flow hands out: the pictures of equations and blocks, and the post itself. */
export interface PublishSteps {
  prepareEquationImages(markdown: string, platform: PublishPlatform): Promise<PreparedImages<Equation>>;
  prepareBlockImages(
    blocks: readonly PublishBlock[],
    options: BlockImageOptions,
    platform: PublishPlatform,
  ): Promise<PreparedImages<PublishBlock>>;
  publishPost(platform: PublishPlatform, post: PublishPost): Promise<PublishOutcome>;
}

export interface PublisherHost {
  post(): PostInputs;
  images(): PublishImageSource;
  isConnected(platform: PublishPlatform): boolean;
  /** Commits the open folder's changes first when the git preferences ask for it; never throws. */
  commitBeforePublishing(title: string, platformName: string): Promise<void>;
  reloadStatistics(): Promise<void>;
  showStatus(kind: StatusKind, text: string): void;
  /** The text the status line shows now. */
  statusText(): string;
}

/** Ends the flow with its message on the status line. */
class FlowStop extends Error {}

const BLOCK_STYLES: readonly BlockStyle[] = ['text', 'light', 'dark'];

function storedStyle(key: string, fallback: BlockStyle): BlockStyle {
  const stored = readSetting(key);
  return BLOCK_STYLES.includes(stored as BlockStyle) ? (stored as BlockStyle) : fallback;
}

function store(key: string, value: string): void {
  try {
    writeSetting(key, value);
  } catch (error) {
    console.error(`could not store ${key}`, error);
  }
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Whether a text is a full http(s) address with a host name. */
export function isFullAddress(text: string): boolean {
  try {
    const url = new URL(text);
    return (url.protocol === 'https:' || url.protocol === 'http:') && url.hostname !== '';
  } catch {
    return false;
  }
}

function httpsAddress(text: string): string {
  try {
    return new URL(text).protocol === 'https:' ? text : '';
  } catch {
    return '';
  }
}

export class Publisher {
  platform = $state<PublishPlatform>('medium');
  codeBlocks = $state<BlockStyle>(storedStyle(storageKeys.codeBlocks, 'text'));
  tableBlocks = $state<BlockStyle>(storedStyle(storageKeys.tableBlocks, 'light'));
  busy = $state(false);
  stage = $state<PublishStage>('idle');
  doneLabel = $state<string>(DONE_LABELS.public);
  warnings = $state.raw<string[]>([]);
  /** The address of the post published last, when it is an https address. */
  postUrl = $state('');
  private doneTimer: ReturnType<typeof setTimeout> | null = null;
  /** The failure of the last run, while it may still be on the status line. */
  private failureShown: string | null = null;

  constructor(
    private readonly host: PublisherHost,
    private readonly steps: PublishSteps,
  ) {
    const stored = readSetting(storageKeys.publishTo);
    this.platform = isPlatformId(stored) ? stored : 'medium';
  }

  get profile(): PlatformProfile {
    return PLATFORM_PROFILES[this.platform];
  }

  choosePlatform(platform: PublishPlatform): void {
    // Why the post could not go to one platform says nothing about another.
    if (platform !== this.platform && this.failureShown !== null && this.host.statusText() === this.failureShown) {
      this.host.showStatus('', '');
    }
    if (platform !== this.platform) this.failureShown = null;
    this.platform = platform;
    store(storageKeys.publishTo, platform);
  }

  chooseCodeBlocks(style: BlockStyle): void {
    this.codeBlocks = style;
    store(storageKeys.codeBlocks, style);
  }

  chooseTableBlocks(style: BlockStyle): void {
    this.tableBlocks = style;
    store(storageKeys.tableBlocks, style);
  }

  clearPublishWarnings = (): void => {
    this.warnings = [];
  };

  /** Stops the return to idle (the page goes away). */
  dispose(): void {
    if (this.doneTimer) clearTimeout(this.doneTimer);
    this.doneTimer = null;
  }

  /** Publishes the active document to the chosen platform; a second call while one runs does nothing. */
  publishArticle = async (): Promise<void> => {
    if (this.busy) return;
    this.warnings = [];
    this.failureShown = null;
    this.host.showStatus('', '');
    this.postUrl = '';
    this.busy = true;
    this.dispose();
    this.stage = 'uploading';
    try {
      await this.run();
    } catch (error) {
      this.failureShown = error instanceof FlowStop ? error.message : FLOW_TEXTS.failed(errorText(error));
      this.host.showStatus('err', this.failureShown);
    } finally {
      this.busy = false;
      if ((this.stage as PublishStage) !== 'done') this.stage = 'idle';
    }
  };

  private async run(): Promise<void> {
    const images = this.host.images();
    const generation = images.imageRegistryGeneration();
    const post = this.host.post();
    const { markdown } = post;
    const title = post.title;
    const tags = post.tags
      .split(',')
      .map((tag) => tag.trim())
      .filter((tag) => tag !== '');
    const publishStatus = post.publishStatus === 'public' ? 'public' : 'draft';
    const platform = this.platform;
    const profile = PLATFORM_PROFILES[platform];
    const canonicalUrl = profile.canonicalUrl ? post.canonicalUrl.trim() : '';
    const guard = (stage: string) => {
      if (images.imageRegistryGeneration() !== generation) throw new FlowStop(FLOW_TEXTS.documentChanged(stage));
    };

    await this.host.commitBeforePublishing(title, profile.name);

    if (!this.host.isConnected(platform)) {
      throw new FlowStop(platform === 'medium' ? FLOW_TEXTS.noMediumToken : FLOW_TEXTS.siteNotConnected(profile.name));
    }
    if (canonicalUrl && !isFullAddress(canonicalUrl)) throw new FlowStop(FLOW_TEXTS.canonicalInvalid);

    const analysis = analyzeDocument(markdown);
    const hasEquations = hasMath(markdown) || analysis.references.some((reference) => hasMath(reference.text));
    const problems = [...analysis.equations.problems, ...analysis.problems];
    if (problems.length > 0) throw new FlowStop(FLOW_TEXTS.problems(problems));

    const uploaded = await images.uploadDocumentImages(markdown, platform);
    guard(GUARD_STAGES.images);
    const missingReason = (path: string) => images.imageResolutionError(path) ?? FLOW_TEXTS.notFound;

    let coverUrl: string | null = null;
    const coverPath = images.coverImagePath();
    if (profile.coverField && coverPath !== null) {
      coverUrl = uploaded.get(coverPath) ?? null;
      if (coverUrl === null) throw new FlowStop(FLOW_TEXTS.coverNotUploaded(missingReason(coverPath)));
    }

    let equationImages = new Map<string, UploadedImage>();
    if (hasEquations) {
      this.stage = 'equations';
      this.host.showStatus('', FLOW_TEXTS.renderingEquations);
      const prepared = await this.steps.prepareEquationImages(markdown, platform);
      guard(GUARD_STAGES.equations);
      if (prepared.failures.length > 0) throw new FlowStop(equationFailureMessage(prepared.failures));
      equationImages = prepared.map;
    }

    const options: BlockImageOptions = { code: this.codeBlocks, tables: this.tableBlocks, diagrams: true, map: new Map() };
    const postOf = { platform, title };
    const first = buildPublishHtml(markdown, uploaded, equationImages, options, postOf);
    if (first.pendingBlocks.length > 0) {
      this.stage = 'blocks';
      this.host.showStatus('', FLOW_TEXTS.renderingBlocks);
      const prepared = await this.steps.prepareBlockImages(first.pendingBlocks, options, platform);
      guard(GUARD_STAGES.blocks);
      if (prepared.failures.length > 0) throw new FlowStop(blockFailureMessage(prepared.failures));
      options.map = prepared.map;
    }

    const built = buildPublishHtml(markdown, uploaded, equationImages, options, postOf);
    this.warnings = built.warnings;
    if (built.missingEquations.length > 0) throw new FlowStop(FLOW_TEXTS.equationsMissing(built.missingEquations.length));
    if (built.pendingBlocks.length > 0) throw new FlowStop(FLOW_TEXTS.blocksPending(built.pendingBlocks.length));
    if (built.missingImages.length > 0) {
      const list = built.missingImages.map((path) => `"${path.trim()}": ${missingReason(path)}`).join('; ');
      throw new FlowStop(FLOW_TEXTS.imagesMissing(built.missingImages.length, list));
    }

    this.stage = 'publishing';
    const outcome = await this.steps.publishPost(platform, {
      title,
      html: built.html,
      publishStatus,
      tags,
      canonicalUrl: canonicalUrl || null,
      coverUrl,
    });

    this.doneLabel = publishStatus === 'draft' ? DONE_LABELS.draft : DONE_LABELS.public;
    this.stage = 'done';
    this.doneTimer = setTimeout(() => {
      this.doneTimer = null;
      this.stage = 'idle';
    }, DONE_MS);
    const success = publishStatus === 'draft' ? FLOW_TEXTS.draftCreated(profile.name) : FLOW_TEXTS.postCreated(profile.name);
    this.host.showStatus('ok', outcome.statisticsWarning || success);
    if (outcome.statisticsRecorded) {
      this.host.reloadStatistics().catch((error: unknown) => console.warn('could not reload the statistics', error));
    }
    this.postUrl = httpsAddress(outcome.url);
  }
}
