// How the demo front end shows an error the API returned: the body of a
// failed request carries a YAV code, and the page shows its Chinese text.
import { yavText } from './api/dict'

/** The error body of a failed API request. */
export interface ApiError {
  code: string
  detail?: string
}

/** The text to show for a failed request; an unknown code is shown as it is. */
export function errorMessage(error: ApiError): string {
  return yavText(error.code)
}

/** The texts of several errors, one line each, for a summary banner. */
export function errorSummary(errors: readonly ApiError[]): string {
  return errors.map(errorMessage).join('\n')
}
