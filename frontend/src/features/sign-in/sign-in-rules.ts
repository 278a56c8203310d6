// Field checks of the sign-in form. Values are checked as typed, untrimmed.

const emailPattern = /^(?!\.)(?!.*\.\.)([A-Za-z0-9_'+\-.]*)[A-Za-z0-9_+-]@([A-Za-z0-9][A-Za-z0-9-]*\.)+[A-Za-z]{2,}$/;

export interface SignInErrors {
  email?: string;
  password?: string;
}

export function checkSignIn(email: string, password: string): SignInErrors {
  const errors: SignInErrors = {};
  if (!emailPattern.test(email)) errors.email = "Enter a valid email address";
  if (password.length < 8) errors.password = "Password must be at least 8 characters";
  return errors;
}
