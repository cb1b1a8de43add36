{ tarvik for Delphi (2009 and later) and Free Pascal: the twenty entry points of Quenda, Marbel
  and Ostryk, and TTarvikPrinter, a thin class over them with Windows-1250 texts and an exception
  for every result other than 0.

  Every text goes in as a (length, PAnsiChar) pair of Windows-1250 bytes. The 32-bit DLLs are
  stdcall; on other systems the functions use the platform's C calling convention.
  Define TARVIK_MARBEL or TARVIK_OSTRYK for those printers (Quenda by default). }
unit Tarvik;

{$IFDEF FPC}{$MODE DELPHI}{$H+}{$ENDIF}

interface

uses SysUtils;

const
{$IF DEFINED(TARVIK_MARBEL)}
  TarvikName = 'Marbel';
{$ELSEIF DEFINED(TARVIK_OSTRYK)}
  TarvikName = 'Ostryk';
{$ELSE}
  TarvikName = 'Quenda';
{$IFEND}
{$IFDEF MSWINDOWS}
  TarvikLibrary = TarvikName + '.dll';
{$ELSE}
  { Linked as -lquenda: the program needs libquenda.so.1 at run time. }
  TarvikLibrary = {$IF DEFINED(TARVIK_MARBEL)}'marbel'{$ELSEIF DEFINED(TARVIK_OSTRYK)}'ostryk'{$ELSE}'quenda'{$IFEND};
{$ENDIF}

function FP_GETSTATUS(var Status: LongWord): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_OPENRECEIPT(Len1: LongInt; Line1: PAnsiChar; Len2: LongInt; Line2: PAnsiChar; Len3: LongInt;
  Line3: PAnsiChar): LongInt; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_ADDTORECEIPT(NameLen: LongInt; Name: PAnsiChar; QtyLen: LongInt; Qty: PAnsiChar; UnitLen: LongInt;
  UnitText: PAnsiChar; PriceLen: LongInt; Price: PAnsiChar; RateLen: LongInt; Rate: PAnsiChar; ValueLen: LongInt;
  Value: PAnsiChar): LongInt; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_CLOSERECEIPT(TotalLen: LongInt; Total: PAnsiChar; Len1: LongInt; Line1: PAnsiChar; Len2: LongInt;
  Line2: PAnsiChar; Len3: LongInt; Line3: PAnsiChar): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_CANCELRECEIPT: LongInt; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
procedure FP_REPORTASK(ReportType: LongInt; Size: LongInt; Name: PAnsiChar; Flag: PByte);
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_DOREPORT(ReportType: LongInt; Len1: LongInt; Date1: PAnsiChar; Len2: LongInt; Date2: PAnsiChar): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_CLEARDISPLAY: LongInt; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_SHOWDISPLAY(Len1: LongInt; Line1: PAnsiChar; Len2: LongInt; Line2: PAnsiChar; Reserved1: LongInt;
  Reserved2: LongInt): LongInt; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_SHOWCLOCK: LongInt; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_OPENDRAWER(Reserved: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_DRIVERINFO(DescLen: LongInt; Desc: PAnsiChar; VerLen: LongInt; Ver: PAnsiChar; NameLen: LongInt;
  ShortName: PAnsiChar): LongInt; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_OPENRECEIPTNUM(Len: LongInt; Number: PAnsiChar): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_LOGIN(NumberLen: LongInt; Number: PAnsiChar; NameLen: LongInt; Name: PAnsiChar): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_ADDPAYMENT(Form: LongInt; AmountLen: LongInt; Amount: PAnsiChar; NameLen: LongInt; Name: PAnsiChar): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_ADDPACK(Code: LongInt; Quantity: LongInt; PriceLen: LongInt; Price: PAnsiChar): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_RETURNPACK(Code: LongInt; Quantity: LongInt; PriceLen: LongInt; Price: PAnsiChar): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_CLOSERECEIPTEX(TotalLen: LongInt; Total: PAnsiChar): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
function FP_RELEASEPORT: LongInt; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;
procedure FP_ERRINFO(Code: LongInt; Length: LongInt; Buffer: PAnsiChar);
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external TarvikLibrary;

const
  { The bits of the status word. }
  fpsCommandError = $00000001;
  fpsTransactionError = $00000002;
  fpsPrinterError14 = $00000020;
  fpsReceiptInProgress = $00000080;
  fpsStateIncomplete = $00000100;
  fpsPrinterNotReady = $00000200;
  fpsMechanismError = $00000400;
  fpsPaperOut = $00000800;
  fpsClockOrIoError = $00002000;
  fpsMemoryFull = $00004000;
  fpsFiscalMode = $01000000;
  fpsAlwaysSet = $04520000;

type
  { A call that returned a result code other than 0; Message holds the driver's message. After a
    failed call (other than a port that cannot be opened) the status word is read, as the tarvik
    tool does: Status holds it (HasStatus when it was read to the end) and Causes what it says in
    the tool's words (paper out, a receipt the printer still holds, busy, not answering), most
    pressing first. }
  ETarvikError = class(Exception)
  public
    Code: Integer;
    FunctionName: string;
    DriverMessage: UnicodeString;
    HasStatus: Boolean;
    Status: LongWord;
    Causes: array of string;
    constructor CreateResult(const AFunctionName: string; ACode: Integer);
    { The first cause, or ''. }
    function Cause: string;
    procedure AddCause(const Text: string);
  end;

  { Texts are Unicode, sent in Windows-1250 (EEncodingError for a character that has none);
    amounts are texts with a point or a comma ('4.50', '1,25'). }
  TTarvikPrinter = class
  public
    function Status: LongWord;
    procedure OpenReceipt(const Line1: UnicodeString; const Line2: UnicodeString = '';
      const Line3: UnicodeString = '');
    procedure OpenReceiptNumber(const Number: UnicodeString);
    procedure AddLine(const Name, Quantity, UnitText, Price, Rate, Value: UnicodeString);
    procedure CloseReceipt(const Total: UnicodeString; const Line1: UnicodeString = '';
      const Line2: UnicodeString = ''; const Line3: UnicodeString = '');
    procedure CancelReceipt;
    procedure AddPayment(Form: Integer; const Amount: UnicodeString; const Name: UnicodeString = '');
    procedure AddPack(Code, Quantity: Integer; const Price: UnicodeString);
    procedure ReturnPack(Code, Quantity: Integer; const Price: UnicodeString);
    procedure CloseReceiptEx(const Total: UnicodeString);
    function ReportName(ReportType: Integer; out NeedsDates: Boolean): UnicodeString;
    procedure DailyReport;
    procedure PeriodReport(First, Last: TDateTime);
    procedure ShowDisplay(const Line1: UnicodeString; const Line2: UnicodeString = '');
    procedure ClearDisplay;
    procedure ShowClock;
    procedure OpenDrawer;
    procedure Login(const Number, Name: UnicodeString);
    procedure DriverInfo(out Description, Version, ShortName: UnicodeString);
    procedure ReleasePort;
  end;

{ Windows-1250 bytes of a text; EEncodingError names a character that has no byte, or a zero
  character, which would end the text early. }
function ToWindows1250(const Text: UnicodeString): RawByteString;
{ The text of Windows-1250 bytes up to the first zero byte. }
function FromWindows1250(Bytes: PAnsiChar; Size: Integer): UnicodeString;
{ The driver's message for a result code. }
function ErrorMessage(Code: Integer): UnicodeString;
{ What a status reading says about a failure, in the tarvik tool's words; StatusResult is the
  reading's own result code. A receipt in progress is no cause when one is expected to be open. }
function FaultCauses(StatusResult: Integer; Word: LongWord; ReceiptExpected: Boolean): TStringArray;

implementation

const
  { The characters of bytes $80 to $FF; $FFFF marks the five bytes that have none. }
  High1250: array[$80..$FF] of Word = (
    $20AC, $FFFF, $201A, $FFFF, $201E, $2026, $2020, $2021,  { 80 }
    $FFFF, $2030, $0160, $2039, $015A, $0164, $017D, $0179,  { 88 }
    $FFFF, $2018, $2019, $201C, $201D, $2022, $2013, $2014,  { 90 }
    $FFFF, $2122, $0161, $203A, $015B, $0165, $017E, $017A,  { 98 }
    $00A0, $02C7, $02D8, $0141, $00A4, $0104, $00A6, $00A7,  { A0 }
    $00A8, $00A9, $015E, $00AB, $00AC, $00AD, $00AE, $017B,  { A8 }
    $00B0, $00B1, $02DB, $0142, $00B4, $00B5, $00B6, $00B7,  { B0 }
    $00B8, $0105, $015F, $00BB, $013D, $02DD, $013E, $017C,  { B8 }
    $0154, $00C1, $00C2, $0102, $00C4, $0139, $0106, $00C7,  { C0 }
    $010C, $00C9, $0118, $00CB, $011A, $00CD, $00CE, $010E,  { C8 }
    $0110, $0143, $0147, $00D3, $00D4, $0150, $00D6, $00D7,  { D0 }
    $0158, $016E, $00DA, $0170, $00DC, $00DD, $0162, $00DF,  { D8 }
    $0155, $00E1, $00E2, $0103, $00E4, $013A, $0107, $00E7,  { E0 }
    $010D, $00E9, $0119, $00EB, $011B, $00ED, $00EE, $010F,  { E8 }
    $0111, $0144, $0148, $00F3, $00F4, $0151, $00F6, $00F7,  { F0 }
    $0159, $016F, $00FA, $0171, $00FC, $00FD, $0163, $02D9  { F8 }
  );

function ToWindows1250(const Text: UnicodeString): RawByteString;
var
  I, B: Integer;
  C: WideChar;
  Found: Boolean;
begin
  SetLength(Result, Length(Text));
  for I := 1 to Length(Text) do
  begin
    C := Text[I];
    if C = #0 then
      raise EEncodingError.Create('"' + string(Text) + '": a zero character would end the text there');
    Found := Ord(C) < $80;
    B := Ord(C);
    if not Found then
      for B := Low(High1250) to High(High1250) do
        if (High1250[B] = Ord(C)) and (Ord(C) <> $FFFF) then
        begin
          Found := True;
          Break;
        end;
    if not Found then
      raise EEncodingError.CreateFmt('"%s": the character "%s" (U+%.4X) has no byte in Windows-1250',
        [string(Text), string(UnicodeString(C)), Ord(C)]);
    Result[I] := AnsiChar(B);
  end;
end;

function FromWindows1250(Bytes: PAnsiChar; Size: Integer): UnicodeString;
var
  I: Integer;
  B: Byte;
begin
  Result := '';
  for I := 0 to Size - 1 do
  begin
    B := Byte(Bytes[I]);
    if B = 0 then Break;
    if B < $80 then Result := Result + WideChar(B)
    else if High1250[B] = $FFFF then Result := Result + '?'
    else Result := Result + WideChar(High1250[B]);
  end;
end;

function ErrorMessage(Code: Integer): UnicodeString;
var
  Buffer: array[0..255] of AnsiChar;
begin
  FillChar(Buffer, SizeOf(Buffer), 0);
  FP_ERRINFO(Code, SizeOf(Buffer) - 1, Buffer);
  Result := FromWindows1250(Buffer, SizeOf(Buffer));
end;

constructor ETarvikError.CreateResult(const AFunctionName: string; ACode: Integer);
begin
  DriverMessage := ErrorMessage(ACode);
  inherited Create(AFunctionName + ': ' + IntToStr(ACode) + ' ' + string(DriverMessage));
  Code := ACode;
  FunctionName := AFunctionName;
end;

function ETarvikError.Cause: string;
begin
  if Length(Causes) > 0 then Result := Causes[0] else Result := '';
end;

procedure ETarvikError.AddCause(const Text: string);
begin
  SetLength(Causes, Length(Causes) + 1);
  Causes[High(Causes)] := Text;
  if Length(Causes) = 1 then Message := Message + '; cause: ' + Text
  else Message := Message + '; ' + Text;
end;

function FaultCauses(StatusResult: Integer; Word: LongWord; ReceiptExpected: Boolean): TStringArray;
  procedure Add(const Text: string);
  begin
    SetLength(Result, Length(Result) + 1);
    Result[High(Result)] := Text;
  end;
begin
  Result := nil;
  if StatusResult = 5 then Add('the printer does not answer: check its power, the cable and the port')
  else if StatusResult = 8 then Add('the port cannot be opened')
  else
  begin
    if Word and fpsPaperOut <> 0 then Add('paper out (or a printer fault): load paper, close the cover');
    if Word and fpsMechanismError <> 0 then Add('mechanism error: check the print head and the cover');
    if Word and fpsPrinterNotReady <> 0 then Add('the printer is busy (not ready): wait, then try again');
    if (Word and fpsReceiptInProgress <> 0) and not ReceiptExpected then
      Add('the printer still holds a receipt in progress');
    if Word and fpsMemoryFull <> 0 then Add('the printer''s memory is full');
  end;
end;

{ The calls made inside a receipt: the printer holding one is then no cause of a failure. }
function InReceipt(const FunctionName: string): Boolean;
begin
  Result := (FunctionName = 'FP_ADDTORECEIPT') or (FunctionName = 'FP_ADDPACK') or
    (FunctionName = 'FP_RETURNPACK') or (FunctionName = 'FP_ADDPAYMENT') or
    (FunctionName = 'FP_CLOSERECEIPT') or (FunctionName = 'FP_CLOSERECEIPTEX');
end;

procedure Check(const FunctionName: string; Code: LongInt);
var
  Error: ETarvikError;
  Word: LongWord;
  Read: LongInt;
  Text: string;
begin
  if Code = 0 then Exit;
  Error := ETarvikError.CreateResult(FunctionName, Code);
  { The printer's own state names the cause the result code does not; a port that could not be
    opened has no state to read, and a failed status reading is not read again. }
  if Code <> 8 then
  begin
    Word := 0;
    if FunctionName = 'FP_GETSTATUS' then Read := Code else Read := FP_GETSTATUS(Word);
    Error.HasStatus := Read = 0;
    Error.Status := Word;
    for Text in FaultCauses(Read, Word, InReceipt(FunctionName)) do Error.AddCause(Text);
  end;
  raise Error;
end;

{ An opening; when it fails and the printer holds a receipt anyway (paper out after the header),
  a cancel is sent for it, so the next opening does not find it. }
procedure CheckOpening(const FunctionName: string; Code: LongInt);
begin
  try
    Check(FunctionName, Code);
  except
    on Error: ETarvikError do
    begin
      if Error.HasStatus and (Error.Status and fpsReceiptInProgress <> 0) then
        try
          Check('FP_CANCELRECEIPT', FP_CANCELRECEIPT);
          Error.AddCause('the receipt the printer held has been cancelled');
        except
          on Cancel: ETarvikError do
            Error.AddCause('a cancel was sent for the receipt the printer held and failed: ' + Cancel.Message);
        end;
      raise;
    end;
  end;
end;

{ A text's Windows-1250 bytes with its length, for a (length, pointer) pair. }
type
  TText = record
    Bytes: RawByteString;
    function Len: LongInt;
    function Ptr: PAnsiChar;
  end;

function TText.Len: LongInt;
begin
  Result := Length(Bytes);
end;

function TText.Ptr: PAnsiChar;
begin
  Result := PAnsiChar(Bytes);
end;

function T(const Text: UnicodeString): TText;
begin
  Result.Bytes := ToWindows1250(Text);
end;

{ A text longer than the field the printer prints it in is refused before anything is sent, as
  the tarvik tool refuses it: the printer would cut it or refuse the command. }
function Field(const Text: UnicodeString; Most: Integer; const What: string): TText;
begin
  Result := T(Text);
  if Result.Len > Most then
    raise EArgumentException.Create(What + ' ''' + string(UTF8Encode(Text)) + ''' has ' + IntToStr(Result.Len) +
      ' characters; the printer keeps ' + IntToStr(Most));
end;

function TTarvikPrinter.Status: LongWord;
var
  Code: LongInt;
  Word: LongWord;
begin
  Word := 0;
  Code := FP_GETSTATUS(Word);
  Check('FP_GETSTATUS', Code);
  Result := Word;
end;

procedure TTarvikPrinter.OpenReceipt(const Line1, Line2, Line3: UnicodeString);
var
  A, B, C: TText;
begin
  A := Field(Line1, 40, 'Line1'); B := Field(Line2, 40, 'Line2'); C := Field(Line3, 40, 'Line3');
  CheckOpening('FP_OPENRECEIPT', FP_OPENRECEIPT(A.Len, A.Ptr, B.Len, B.Ptr, C.Len, C.Ptr));
end;

procedure TTarvikPrinter.OpenReceiptNumber(const Number: UnicodeString);
var
  N: TText;
begin
  N := Field(Number, 39, 'Number');
  CheckOpening('FP_OPENRECEIPTNUM', FP_OPENRECEIPTNUM(N.Len, N.Ptr));
end;

procedure TTarvikPrinter.AddLine(const Name, Quantity, UnitText, Price, Rate, Value: UnicodeString);
var
  N, Q, U, P, R, V: TText;
begin
  N := Field(Name, 40, 'Name'); Q := T(Quantity); U := Field(UnitText, 4, 'UnitText'); P := T(Price); R := T(Rate); V := T(Value);
  Check('FP_ADDTORECEIPT', FP_ADDTORECEIPT(N.Len, N.Ptr, Q.Len, Q.Ptr, U.Len, U.Ptr, P.Len, P.Ptr, R.Len, R.Ptr,
    V.Len, V.Ptr));
end;

procedure TTarvikPrinter.CloseReceipt(const Total, Line1, Line2, Line3: UnicodeString);
var
  S, A, B, C: TText;
begin
  S := T(Total); A := Field(Line1, 40, 'Line1'); B := Field(Line2, 40, 'Line2'); C := Field(Line3, 40, 'Line3');
  Check('FP_CLOSERECEIPT', FP_CLOSERECEIPT(S.Len, S.Ptr, A.Len, A.Ptr, B.Len, B.Ptr, C.Len, C.Ptr));
end;

procedure TTarvikPrinter.CancelReceipt;
begin
  Check('FP_CANCELRECEIPT', FP_CANCELRECEIPT);
end;

procedure TTarvikPrinter.AddPayment(Form: Integer; const Amount, Name: UnicodeString);
var
  A, N: TText;
begin
  A := T(Amount); N := Field(Name, 15, 'Name');
  Check('FP_ADDPAYMENT', FP_ADDPAYMENT(Form, A.Len, A.Ptr, N.Len, N.Ptr));
end;

procedure TTarvikPrinter.AddPack(Code, Quantity: Integer; const Price: UnicodeString);
var
  P: TText;
begin
  P := T(Price);
  Check('FP_ADDPACK', FP_ADDPACK(Code, Quantity, P.Len, P.Ptr));
end;

procedure TTarvikPrinter.ReturnPack(Code, Quantity: Integer; const Price: UnicodeString);
var
  P: TText;
begin
  P := T(Price);
  Check('FP_RETURNPACK', FP_RETURNPACK(Code, Quantity, P.Len, P.Ptr));
end;

procedure TTarvikPrinter.CloseReceiptEx(const Total: UnicodeString);
var
  S: TText;
begin
  S := T(Total);
  Check('FP_CLOSERECEIPTEX', FP_CLOSERECEIPTEX(S.Len, S.Ptr));
end;

function TTarvikPrinter.ReportName(ReportType: Integer; out NeedsDates: Boolean): UnicodeString;
var
  Name: array[0..127] of AnsiChar;
  Flag: Byte;
begin
  FillChar(Name, SizeOf(Name), 0);
  Flag := 0;
  FP_REPORTASK(ReportType, SizeOf(Name) - 1, Name, @Flag);
  NeedsDates := Flag <> 0;
  Result := FromWindows1250(Name, SizeOf(Name));
end;

procedure TTarvikPrinter.DailyReport;
begin
  Check('FP_DOREPORT', FP_DOREPORT(1, 0, nil, 0, nil));
end;

procedure TTarvikPrinter.PeriodReport(First, Last: TDateTime);
var
  A, B: TText;
  Day, Month, Year: Word;
begin
  DecodeDate(First, Year, Month, Day);
  A := T(UnicodeString(Format('%d/%d/%d', [Day, Month, Year])));
  DecodeDate(Last, Year, Month, Day);
  B := T(UnicodeString(Format('%d/%d/%d', [Day, Month, Year])));
  Check('FP_DOREPORT', FP_DOREPORT(2, A.Len, A.Ptr, B.Len, B.Ptr));
end;

procedure TTarvikPrinter.ShowDisplay(const Line1, Line2: UnicodeString);
var
  A, B: TText;
begin
  A := T(Line1); B := T(Line2);
  Check('FP_SHOWDISPLAY', FP_SHOWDISPLAY(A.Len, A.Ptr, B.Len, B.Ptr, 0, 0));
end;

procedure TTarvikPrinter.ClearDisplay;
begin
  Check('FP_CLEARDISPLAY', FP_CLEARDISPLAY);
end;

procedure TTarvikPrinter.ShowClock;
begin
  Check('FP_SHOWCLOCK', FP_SHOWCLOCK);
end;

procedure TTarvikPrinter.OpenDrawer;
begin
  Check('FP_OPENDRAWER', FP_OPENDRAWER(0));
end;

procedure TTarvikPrinter.Login(const Number, Name: UnicodeString);
var
  N, M: TText;
begin
  N := Field(Number, 8, 'Number'); M := Field(Name, 32, 'Name');
  Check('FP_LOGIN', FP_LOGIN(N.Len, N.Ptr, M.Len, M.Ptr));
end;

procedure TTarvikPrinter.DriverInfo(out Description, Version, ShortName: UnicodeString);
var
  D: array[0..127] of AnsiChar;
  V, N: array[0..31] of AnsiChar;
begin
  FillChar(D, SizeOf(D), 0); FillChar(V, SizeOf(V), 0); FillChar(N, SizeOf(N), 0);
  FP_DRIVERINFO(SizeOf(D) - 1, D, SizeOf(V) - 1, V, SizeOf(N) - 1, N);
  Description := FromWindows1250(D, SizeOf(D));
  Version := FromWindows1250(V, SizeOf(V));
  ShortName := FromWindows1250(N, SizeOf(N));
end;

procedure TTarvikPrinter.ReleasePort;
begin
  Check('FP_RELEASEPORT', FP_RELEASEPORT);
end;

end.
