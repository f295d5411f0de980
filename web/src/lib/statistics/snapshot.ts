// The records the statistics commands answer and take, as the page reads them.

/** Activity of one local day. */
export interface DailyStatistics {
  authoredWords: number;
  authoredGraphemes: number;
  qualified: boolean;
}

export interface StatisticsPreferences {
  enabled: boolean;
  notificationsEnabled: boolean;
}

export interface LifetimeStatistics {
  authoredWords: number;
  authoredGraphemes: number;
  qualifyingSessions: number;
  qualifyingDays: number;
  totalSessions: number;
  mediumArticlesPushed: number;
  maxSessionWords: number;
  maxSessionGraphemes: number;
  maxDayWords: number;
  maxDayGraphemes: number;
  maxQualifyingDaysInWindow: Record<string, number>;
}

/** How far one trophy is; `current` is capped at `target`. */
export interface AchievementProgress {
  id: string;
  current: number;
  target: number;
  unlockedOn: string | null;
}

/** What every statistics command answers. */
export interface StatisticsSnapshot {
  schemaVersion: number;
  trackingEpoch: number;
  hasBeenEnabled: boolean;
  preferences: StatisticsPreferences;
  today: DailyStatistics;
  lifetime: LifetimeStatistics;
  recentDays: Record<string, DailyStatistics>;
  achievements: AchievementProgress[];
}

/** One batch of authored activity, as `statistics_record` takes it. */
export interface RecordActivityRequest {
  batchId: string;
  trackingEpoch: number;
  authoredWords: number;
  authoredGraphemes: number;
}

/** The statistics command wrappers the client calls; each rejects with an Error. */
export interface StatisticsCommands {
  get(): Promise<StatisticsSnapshot>;
  record(request: RecordActivityRequest): Promise<StatisticsSnapshot>;
  setPreferences(request: StatisticsPreferences): Promise<StatisticsSnapshot>;
  reset(): Promise<StatisticsSnapshot>;
  /** The saved file's path, or null when the save dialog was cancelled. */
  export(): Promise<string | null>;
  /** The imported snapshot, or null when the file dialog was cancelled. */
  import(): Promise<StatisticsSnapshot | null>;
}
