// The page's error object and the rule that turns any rejection into one.

export interface ErrorPayload {
  code: string;
  message: string;
}

export class AppError extends Error {
  readonly code: string;

  constructor(message: string, code: string) {
    super(message);
    this.name = "AppError";
    this.code = code;
  }

  static fromInternal(payload: ErrorPayload): AppError {
    return new AppError(payload.message, payload.code);
  }
}

/** True for the core's error object: a non-null object with text "code" and text "message". */
export function isErrorPayload(value: unknown): value is ErrorPayload {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.code === "string" && typeof v.message === "string";
}

/**
 * Turns a rejection value into an AppError. The raw value goes to the console first, since the
 * plain texts with which most commands reject reach the caller only as "Unknown error".
 */
export function normalizeError(value: unknown): { state: null; error: AppError } {
  console.error(value);
  if (isErrorPayload(value)) return { state: null, error: AppError.fromInternal(value) };
  if (value instanceof Error) return { state: null, error: new AppError(value.message, "unknown_error") };
  return { state: null, error: new AppError("Unknown error", "unknown_error") };
}
